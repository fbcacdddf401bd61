#pragma once
// The ids of the order commands (OPEN, CLOSE, FLATTEN_ALL) the bridge has carried out, kept in a
// file beside the state file. The tracked records name a command only while its orders are
// followed; once a close report has taken them out, only this file remembers that the command
// was carried out, so that the service handing it out again after a restart places nothing.

#include <deque>
#include <filesystem>
#include <string>

namespace orvane {

// "orvane-bridge-commands.json" in the state file's folder.
std::filesystem::path carried_out_path(const std::filesystem::path& stateFile);

// Writes the ids, oldest first, as one JSON array of texts, atomically. Throws with the
// failure's text.
void save_carried_out(const std::filesystem::path& stateFile, const std::deque<std::string>& ids);

// The ids the file holds, oldest first; none when there is no file. Throws with the failure's
// text when it cannot be read or is not an array of texts.
std::deque<std::string> load_carried_out(const std::filesystem::path& stateFile);

}  // namespace orvane
