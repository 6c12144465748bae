#pragma once
// The one conversion loop over iconv that the three programs share; what stands for a
// sequence that cannot be converted is each caller's policy: a replacement character, an
// escape, or giving up. POSIX only (Windows converts with its own code-page functions).
#ifndef _WIN32
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace exam {

// Returned by a policy to give up the conversion.
inline constexpr size_t kIconvStop = static_cast<size_t>(-1);

// Runs input through cd, from its initial state, appending to out; then flushes the
// converter's state. At a sequence cd cannot take (invalid, incomplete, or without a form in
// the target) it resets cd and calls onBad(rest, out) with the input from that sequence on:
// the policy appends what stands for it and returns how many bytes to skip (0 or more than
// is left: all of it), or kIconvStop. irreversible, when given, adds up the characters iconv
// converted in a way that cannot be undone (glibc: a character the target lacks).
// False when the policy gave up or iconv failed otherwise.
template <class OnBad>
bool IconvRun(iconv_t cd, std::string_view input, std::string& out, OnBad onBad,
              size_t* irreversible = nullptr) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv's prototype takes char**, but never writes through the input.
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[4096];
  for (;;) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const bool flushing = inLeft == 0;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                              : iconv(cd, &in, &inLeft, &dst, &dstLeft);
    const int err = errno;
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) {
      if (flushing) return true;
      if (irreversible) *irreversible += r;
      continue;
    }
    if (err == E2BIG) continue;
    if (flushing || (err != EILSEQ && err != EINVAL)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t skip = onBad(std::string_view(in, inLeft), out);
    if (skip == kIconvStop) return false;
    if (skip == 0 || skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
  }
}

}  // namespace exam
#endif
