#pragma once

namespace tolvar::app {

// The whole program behind main(): runs the command line and turns its result
// into the process exit status.
int main_entry(int argc, char** argv);

}  // namespace tolvar::app
