/*
 * Passes the process arguments to main_entry, whose return value becomes the exit status.
 */
#include <cstdio>
#include <exception>

#include "app/entry.hpp"

int main(int argc, char** argv) {
  return tolvar::app::main_entry(argc, argv);
}
