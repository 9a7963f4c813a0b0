// Storage of the message stream; see echo.h.
#include "driver/echo.h"

#include <iostream>

namespace kvar {

std::ostream* Echo = &std::cout;

}  // namespace kvar
