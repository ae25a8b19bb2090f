#include "lib/start_up.hpp"

int main() {
  return vh::main_entry();
}
