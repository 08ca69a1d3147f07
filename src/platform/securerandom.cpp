/*
 * Fills buffers from getrandom(2), falling back to reading /dev/urandom only when the kernel lacks
 * that call. SecureUniform runs UniformFrom with a word source that aborts the process if no bytes
 * come.
 */
#include "platform/securerandom.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vc {
namespace {

bool fromUrandom(unsigned char *out, std::size_t size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        // An interrupted read is retried; end of file or an error stops the loop, and the call
        // fails unless every byte arrived.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == size;
}

}  // namespace

bool SecureRandomBytes(void *data, std::size_t size) {
    auto *out = static_cast<unsigned char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        // Only ENOSYS falls back, and only for the bytes still missing; any other error returns
        // false.
        if (n < 0) return errno == ENOSYS && fromUrandom(out + done, size - done);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t SecureUniform(std::uint32_t bound) {
    return UniformFrom(bound, [] {
        std::uint32_t word = 0;
        if (!SecureRandomBytes(&word, sizeof word)) {
            std::fputs("vellumcask: the system gives no random numbers\n", stderr);
            std::abort();
        }
        return word;
    });
}

}  // namespace vc
