#pragma once
// The command log's file, "orvane-bridge-commands.json" beside the state file. The tracked
// records name a command only while its orders are followed; once a close report has taken
// them out, only this file remembers that the command was carried out and what it answered, so
// that the service handing it out again after a restart places nothing.

#include <filesystem>

#include "bridge/reporting/command_log.h"

namespace orvane {

std::filesystem::path command_log_path(const std::filesystem::path& stateFile);

// Written atomically. Throws with the failure's text.
void save_command_log(const std::filesystem::path& stateFile, const CommandLog& log);

// An empty log when there is no file. Throws with the failure's text when it cannot be read.
CommandLog load_command_log(const std::filesystem::path& stateFile);

}  // namespace orvane
