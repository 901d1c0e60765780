/*
 * Keeps the one SessionControl table: install copies it in, and session() returns that copy.
 */
#include "runtime/session_control.h"

namespace
{

SessionControl installed;

} // namespace

void session_control_install(const SessionControl &control)
{
    installed = control;
}

const SessionControl &session()
{
    return installed;
}
