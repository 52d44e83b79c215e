// Included first in every clang compile. g++ 12's standard library calls its own deprecated
// std::get_temporary_buffer from std::stable_sort and friends, which clang reports in C++23 (later
// library versions silence it the same way); the warning is switched off for that header alone.
#pragma once
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <bits/stl_tempbuf.h>
#pragma clang diagnostic pop
