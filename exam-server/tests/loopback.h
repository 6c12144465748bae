#pragma once
// Raw TCP to a server on 127.0.0.1, for the tests and the benches that speak below HTTP.
#include <cstddef>
#include <string>

namespace examtest {

// A connection to 127.0.0.1:port, from the loopback address `from` when one is given (so
// that one run can play several machines); -1 when it cannot connect.
int ConnectLoopback(unsigned short port, const std::string& from = "");

// Sends all of the bytes; false when the connection ended first.
bool SendAll(int fd, const char* data, size_t size);

}  // namespace examtest
