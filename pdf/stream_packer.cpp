/*
 * Compresses PDF streams with libdeflate, either on the caller's thread or on one worker thread,
 * and hands them back in the order they were submitted. Deflater wraps one level-1 compressor.
 * StreamPacker keeps a ring of slots indexed by three running counts (submitted_, claimed_,
 * taken_), all guarded by m_. submit() fills the next slot, oldest() waits for the front slot or
 * packs it itself if no one has claimed it, and pop() recycles the front slot's buffers. work()
 * claims slots in order and runs jobs from runAside() only when no stream is unclaimed.
 */
#include "pdf/stream_packer.h"

#include <libdeflate.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

namespace korin::pdf {

// Level 1 is libdeflate's fastest. A null compressor means libdeflate could not allocate one.
Deflater::Deflater() : c_(libdeflate_alloc_compressor(1)) {
    if (!c_)
        throw std::bad_alloc();
}

Deflater::~Deflater() {
    libdeflate_free_compressor(c_);
}

std::string_view Deflater::pack(std::string_view in, std::string& out) {
    const std::size_t bound = libdeflate_zlib_compress_bound(c_, in.size());
    // out only grows, so a buffer reused across pages keeps its largest size. For example, a 10 KB
    // bound after a 50 KB one leaves out at 50 KB, and only the first n bytes are the stream.
    if (out.size() < bound)
        out.resize(bound);
    const std::size_t n = libdeflate_zlib_compress(c_, in.data(), in.size(), out.data(), bound);
    if (n == 0) // cannot happen with room for the bound
        throw std::runtime_error("compression failed");
    return {out.data(), n};
}

int StreamPacker::usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the affinity mask cannot be read, this reports one core.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

// The slot count covers depthAside. batch_ is at most half the depth, rounded up, so the worker is
// woken before the window fills: depth 3 gives 2, depth 8 gives 4, depth 1 gives 1.
StreamPacker::StreamPacker(std::size_t depth, int workers, std::size_t depthAside)
    : slots_(std::max({depth, depthAside, std::size_t{1}})),
      depth_(std::max(depth, std::size_t{1})), batch_(std::min(kBatch, (depth_ + 1) / 2)) {
    // Without a worker, worker_ stays unjoinable, and submit(), runAside() and the destructor test
    // exactly that.
    if (workers > 0)
        worker_ = std::thread([this] { work(); });
}

StreamPacker::~StreamPacker() {
    if (worker_.joinable()) {
        {
            std::lock_guard lock(m_);
            // stop_ is set under the lock so that the wait predicate in work() cannot miss it.
            stop_ = true;
        }
        toWorker_.notify_one();
        worker_.join();
    }
}

void StreamPacker::pack(std::size_t n, Deflater& deflater) {
    Slot& s = slots_[n % slots_.size()];
    if (n == failAt_)
        throw std::bad_alloc();
    s.stream = deflater.pack(s.raw, s.packed);
}

void StreamPacker::submit(std::string& raw) {
    Slot& s = slots_[submitted_ % slots_.size()];
    s.raw.swap(raw);
    // The caller's emptied buffer and the slot's packed buffer each take a spare allocation if
    // they have none.
    for (std::string* b : {&raw, &s.packed})
        if (b->capacity() == 0 && !spare_.empty()) {
            b->swap(spare_.back());
            spare_.pop_back();
        }
    raw.clear();
    // None spare (many wait): the next page is about as long as this one.
    raw.reserve(s.raw.size());
    // With no worker, the stream is packed at once. claimed_ is kept equal to submitted_ so that
    // oldest() never finds an unclaimed slot.
    if (!worker_.joinable()) {
        pack(submitted_, deflater_);
        s.done = true;
        claimed_ = ++submitted_;
        return;
    }
    bool wake;
    {
        std::lock_guard lock(m_);
        s.done = false;
        ++submitted_;
        // The worker is woken when the unclaimed streams reach batch_. For example, with batch_ 4
        // and claimed_ 10, it is woken at submitted_ 14. Fewer than that are left for oldest() or
        // for the worker's next wake-up.
        wake = submitted_ - claimed_ >= batch_;
    }
    if (wake)
        toWorker_.notify_one();
}

bool StreamPacker::ready() {
    std::lock_guard lock(m_);
    return slots_[taken_ % slots_.size()].done;
}

std::string_view StreamPacker::oldest() {
    Slot& s = slots_[taken_ % slots_.size()];
    std::unique_lock lock(m_);
    // Claims are made in order, so claimed_ == taken_ means the front slot alone is unclaimed. If
    // the worker has claimed it, this only waits.
    if (!s.done && claimed_ == taken_) {
        // Not begun: packed here rather than waited for.
        ++claimed_;
        lock.unlock();
        pack(taken_, deflater_);
        lock.lock();
        s.done = true;
    }
    toCaller_.wait(lock, [&] { return s.done; });
    // error_ is never cleared, so once any stream fails, every later oldest() rethrows that first
    // error.
    if (error_)
        std::rethrow_exception(error_);
    return s.stream;
}

void StreamPacker::pop() {
    // The relaxed read skips the lock in the common case. deep_ stays set while a set-aside job
    // still runs, because more streams may arrive.
    if (deep_.load(std::memory_order_relaxed) && submitted_ - taken_ <= depth_) {
        std::lock_guard lock(m_);
        deep_ = asideRunning_;
    }
    Slot& s = slots_[taken_ % slots_.size()];
    for (std::string* b : {&s.raw, &s.packed}) {
        // At most kSpareBuffers (16) are kept. The swap with an empty string frees whatever the
        // slot still holds, whether or not it was moved out.
        if (spare_.size() < kSpareBuffers)
            spare_.push_back(std::move(*b));
        std::string().swap(*b);
    }
    ++taken_;
}

bool StreamPacker::runAside(std::function<void()> job) {
    if (!worker_.joinable())
        return false;
    {
        std::lock_guard lock(m_);
        aside_.push_back(std::move(job));
    }
    toWorker_.notify_one();
    return true;
}

void StreamPacker::work() {
    std::unique_lock lock(m_);
    while (true) {
        toWorker_.wait(lock, [this] { return stop_ || claimed_ < submitted_ || !aside_.empty(); });
        if (stop_)
            return;
        // The wait predicate guarantees that aside_ is non-empty here. Streams always go before
        // set-aside jobs.
        if (claimed_ == submitted_) {
            // Nothing to pack: the job set aside, the streams that come meanwhile waiting
            // for it or packed by the caller.
            const std::function<void()> job = std::move(aside_.front());
            aside_.pop_front();
            asideRunning_ = true;
            // Setting deep_ lets full() admit up to slots_.size() streams while the job runs.
            deep_ = true;
            lock.unlock();
            job();
            lock.lock();
            asideRunning_ = false;
            continue;
        }
        // The slot is claimed under the lock but packed outside it, so submit() and oldest() can
        // proceed meanwhile.
        const std::size_t n = claimed_++;
        lock.unlock();
        std::exception_ptr error;
        try {
            pack(n, workerDeflater_);
        } catch (...) {
            error = std::current_exception(); // out of memory: the caller fails the document
        }
        lock.lock();
        // Only the first error is kept. The slot is still marked done, so oldest() stops waiting
        // and rethrows.
        if (error && !error_)
            error_ = error;
        slots_[n % slots_.size()].done = true;
        toCaller_.notify_one();
    }
}

} // namespace korin::pdf
