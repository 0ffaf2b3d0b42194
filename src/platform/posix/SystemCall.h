#pragma once

#include <cerrno>

namespace kavrena {

// Calls a system function again for as long as a signal interrupts it.
template <typename Call>
auto RetryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace kavrena
