// Installs one runtime component in a process of its own, so a test can kill it part-way:
// `vt_backend_install_child <component>` prints each progress message on its own line and ends
// with 0, or with 1 and the error text on standard error.
#include <cstdio>
#include <string_view>

#include "backend/runtime/installer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (vt::backend::Component component : vt::backend::kAllComponents) {
    if (vt::backend::component_name(component) != std::string_view(argv[1])) continue;
    vt::Status done =
        vt::backend::install_component(component, [](vt::backend::Component, std::string_view m) {
          std::fwrite(m.data(), 1, m.size(), stdout);
          std::fputc('\n', stdout);
          std::fflush(stdout);
        });
    if (done.ok()) return 0;
    std::fprintf(stderr, "%s\n", done.error().text().c_str());
    return 1;
  }
  return 2;
}
