#pragma once

// Any baud rate through termios2 and BOTHER. Kept apart because the kernel's termios2 header and
// the C library's termios header cannot be included together.

#include <cstdint>

namespace keldrin::serial::detail {

// Sets both speeds to `rate`, with its Bnnn code where termios has one (`code`), else with
// BOTHER (`code` 0). 0 on success, else errno.
int SetLineRate(int fd, std::uint32_t rate, unsigned code);
// The output rate the driver holds; 0 on success, else errno.
int GetBaud(int fd, std::uint32_t* rate);

}  // namespace keldrin::serial::detail
