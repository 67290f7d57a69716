// Prints the commands the page can call as one JSON object: "backend", the names of the back
// end's command table in its order, and "shell", the shell's own dialog commands.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/commands/dispatch.h"
#include "shell/page_calls.h"

int main() {
  nlohmann::ordered_json out = {{"backend", nlohmann::json::array()},
                                {"shell", nlohmann::json::array()}};
  for (const vt::backend::CommandRow& row : vt::backend::command_rows()) {
    out["backend"].push_back(std::string(row.name));
  }
  for (std::string_view name : {vt::shell::kDialogOpenCommand, vt::shell::kDialogSaveCommand,
                                vt::shell::kDialogMessageCommand}) {
    out["shell"].push_back(std::string(name));
  }
  std::puts(out.dump().c_str());
  return 0;
}
