#pragma once

#include <string>

// A nick or room name made safe as one folder or file name under logs/: it can never
// name a parent folder or reach into another one, whatever the name holds.
std::string log_name_component(const std::string &name);

// Creates logs/<nick>, logs/<nick>/ims and logs/<nick>/chats under the program folder.
void log_folders_create(const std::string &nick);
