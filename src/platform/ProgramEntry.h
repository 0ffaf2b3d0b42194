#pragma once

#include <string>
#include <vector>

namespace kavrena {

// Defined by the program: its own main, given the arguments after the program's name in
// UTF-8 (on Windows converted from the system's UTF-16, elsewhere the bytes as given).
int ProgramMain(const std::vector<std::string>& arguments);

}  // namespace kavrena
