#include "pdf/stream_packer.h"

#include <libdeflate.h>
#include <sched.h>

#include <exception>
#include <new>
#include <stdexcept>

namespace korin::pdf {

Deflater::Deflater() : c_(libdeflate_alloc_compressor(1)) {
    if (!c_)
        throw std::bad_alloc();
}

Deflater::~Deflater() {
    libdeflate_free_compressor(c_);
}

void Deflater::pack(std::string_view in, std::string& out) {
    out.resize(libdeflate_zlib_compress_bound(c_, in.size()));
    const std::size_t n =
        libdeflate_zlib_compress(c_, in.data(), in.size(), out.data(), out.size());
    if (n == 0) // cannot happen with room for the bound
        throw std::runtime_error("compression failed");
    out.resize(n);
}

int StreamPacker::usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

StreamPacker::StreamPacker(std::size_t depth, int workers)
    : slots_(depth < 1 ? 1 : depth), batch_((slots_.size() + 1) / 2) {
    if (workers > 0)
        worker_ = std::thread([this] { work(); });
}

StreamPacker::~StreamPacker() {
    if (worker_.joinable()) {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        toWorker_.notify_one();
        worker_.join();
    }
}

void StreamPacker::submit(std::string& raw) {
    Slot& s = slots_[submitted_ % slots_.size()];
    s.raw.clear();
    s.raw.swap(raw);
    if (!worker_.joinable()) {
        if (submitted_ == failAt_)
            throw std::bad_alloc();
        deflater_.pack(s.raw, s.packed);
        ++submitted_;
        packed_ = submitted_;
        return;
    }
    bool wake;
    {
        std::lock_guard lock(m_);
        ++submitted_;
        wake = submitted_ - packed_ >= batch_;
    }
    if (wake)
        toWorker_.notify_one();
}

bool StreamPacker::ready() {
    std::lock_guard lock(m_);
    return packed_ > taken_;
}

std::string_view StreamPacker::oldest() {
    std::unique_lock lock(m_);
    if (packed_ <= taken_)
        toWorker_.notify_one(); // what waits for a batch to fill is wanted now
    toCaller_.wait(lock, [this] { return packed_ > taken_; });
    if (error_)
        std::rethrow_exception(error_);
    return slots_[taken_ % slots_.size()].packed;
}

void StreamPacker::pop() {
    ++taken_;
}

void StreamPacker::work() {
    std::unique_lock lock(m_);
    while (true) {
        toWorker_.wait(lock, [this] { return stop_ || packed_ < submitted_; });
        if (stop_)
            return;
        Slot& s = slots_[packed_ % slots_.size()];
        const bool fail = packed_ == failAt_;
        lock.unlock();
        std::exception_ptr error;
        try {
            if (fail)
                throw std::bad_alloc();
            deflater_.pack(s.raw, s.packed);
        } catch (...) {
            error = std::current_exception(); // out of memory: the caller fails the document
        }
        lock.lock();
        if (error && !error_)
            error_ = error;
        ++packed_;
        toCaller_.notify_one();
    }
}

} // namespace korin::pdf
