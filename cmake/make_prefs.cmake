# Creates an empty preferences file, owner-only, unless one is there already:
# the user's accounts are never overwritten by a rebuild.
if(NOT EXISTS "${PREFS}")
  file(TOUCH "${PREFS}")
  file(CHMOD "${PREFS}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
