/*
 * Starts the shell by handing the command line to run_app; main then returns 0.
 */
#include "shell/app.h"

int main(int argc, char** argv) {
  vt::shell::run_app(argc, argv);
}
