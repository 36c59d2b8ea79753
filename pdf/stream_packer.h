// Deflating the PDF's streams, and the page streams on a second core while the next page
// is laid out. Streams come back packed in the order they went in, so the file's pages
// stay in order; at most `depth` wait at once, and only the buffers of those waiting and
// of a few more are kept, so the memory stays bounded however long the document. The
// worker also runs jobs set aside (a font file) when no stream waits. A stream wanted back
// that the worker has not begun (it is busy with such a job, or the system gave its core
// to another process) is packed by the caller: the layout never waits on a worker that is
// not packing. With a single usable core the streams are packed on the caller's thread as
// they come: a worker there would only take turns with the layout.
//
// The compressor is libdeflate at its fastest level, with the zlib wrapper PDF's
// FlateDecode reads: one whole-buffer call a stream, nothing to reset between pages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct libdeflate_compressor;

namespace korin::pdf {

// One compressor, for one thread at a time.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // The zlib stream of `in`, made in `out` and returned as a view into it. `out` only ever
    // grows, from call to call: making it longer would clear its new bytes every time.
    std::string_view pack(std::string_view in, std::string& out);

private:
    libdeflate_compressor* c_;
};

class StreamPacker {
public:
    // depth: how many streams may be handed over and not yet taken back; depthAside: how
    // many while the worker runs a job set aside (the streams that come meanwhile), at
    // least depth. workers: 0 packs on the caller's thread, 1 on a worker; usableCores()
    // tells which suits the machine.
    StreamPacker(std::size_t depth, int workers, std::size_t depthAside = 0);
    ~StreamPacker();
    StreamPacker(const StreamPacker&) = delete;
    StreamPacker& operator=(const StreamPacker&) = delete;

    static int usableCores();

    // Whether another stream can be handed over before the oldest is taken back.
    bool full() const {
        return submitted_ - taken_ >=
               (deep_.load(std::memory_order_relaxed) ? slots_.size() : depth_);
    }
    bool empty() const { return submitted_ == taken_; }
    // Takes the stream's bytes (leaving `raw` empty, with the capacity of a stream handed
    // over before, so a page buffer is reused rather than grown again). Not when full().
    void submit(std::string& raw);
    // Whether the oldest stream handed over and not taken back is packed. Not when empty().
    bool ready();
    // That stream packed (here, if the worker has not begun it); valid until pop(), which
    // takes it back.
    std::string_view oldest();
    void pop();
    // Runs job on the worker once no stream waits for it, the streams handed over meanwhile
    // waiting for it or packed by the caller. The job must not throw. False, and the job
    // not run, without a worker.
    bool runAside(std::function<void()> job);

    // Test seam: packing the nth stream handed over (from 0) fails as running out of
    // memory would, on whichever thread packs it.
    void failStreamForTesting(std::size_t n) { failAt_ = n; }

private:
    struct Slot {
        std::string raw, packed;
        std::string_view stream; // the packed stream, in `packed`
        bool done = false;       // packed (or failed, error_ set)
    };
    void work();
    // Packs the nth stream, on whichever thread claimed it; throws where packing fails.
    void pack(std::size_t n, Deflater& deflater);

    std::vector<Slot> slots_; // depthAside of them
    std::size_t depth_;
    // From a job set aside until the streams that came meanwhile are down to depth again,
    // as many as depthAside may wait: the worker catches up on them, not the caller.
    std::atomic<bool> deep_{false};
    bool asideRunning_ = false;
    // Counts since the start: handed over, claimed for packing (by the worker, or by the
    // caller for the oldest), taken back. Slot n % depth holds the nth stream; the thread
    // that claimed it owns it until it is done.
    std::size_t submitted_ = 0, claimed_ = 0, taken_ = 0;
    std::deque<std::function<void()>> aside_;
    std::size_t failAt_ = SIZE_MAX;
    // The worker is woken once a few streams wait (or a job is set aside), not for every
    // stream: each wake-up costs the system more than packing a page.
    static constexpr std::size_t kBatch = 4;
    std::size_t batch_;
    // Buffers of streams taken back, for the next ones: a few, the rest let go.
    static constexpr std::size_t kSpareBuffers = 4 * kBatch;
    std::vector<std::string> spare_;
    bool stop_ = false;
    std::exception_ptr error_;
    std::mutex m_;
    std::condition_variable toWorker_, toCaller_;
    Deflater deflater_, workerDeflater_;
    std::thread worker_;
};

} // namespace korin::pdf
