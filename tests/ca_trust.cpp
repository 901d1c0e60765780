// Linked into every test program, never into the program: the client trusts the
// certificate authority that QUILLWAVE_TLS_CA_FILE names, as the tests' own networks are
// signed by one made for the test.
#include "irc/tls.h"

#include <cstdlib>

namespace
{

std::string test_authority()
{
    const char *path = std::getenv(TLS_CA_FILE_ENV);
    return path ? path : "";
}

const bool installed = [] {
    tls_set_extra_trust(test_authority);
    return true;
}();

} // namespace
