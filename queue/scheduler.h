// What the print scheduler (CUPS) says about a queue and a job, in one place for
// korin-print and the editor's printer. The rule kept here: a job counts as printed only
// once the scheduler has shown, within a short watch after the document was sent, that it
// is going its way. CUPS answers Send-Document with successful-ok even for a job cancelled
// while it was being sent, and a job whose filter or device fails at once is stopped
// (processing-stopped) within the second; only the job's later state tells.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <cups/cups.h>

namespace korin {

// How long a job is watched after it was sent. Filters and file devices that cannot work
// stop the job within the first second; a job still waiting or printing after this long
// is taken as on its way (a real printer may take minutes, which nobody waits for).
inline constexpr std::chrono::milliseconds kJobWatch{3000};

enum class JobFate {
    Printed,   // completed, or gone from the scheduler's history
    Going,     // still pending, held or printing without an error when the watch ended
    QueueHeld, // waiting on a queue that is stopped (disabled): prints once it is enabled
    Failed,    // stopped, cancelled or aborted
    Unknown,   // the scheduler did not answer; what happened cannot be told
};

struct JobOutcome {
    JobFate fate = JobFate::Unknown;
    std::string state;  // the job's state as IPP names it ("processing-stopped", "canceled")
    std::string reason; // the scheduler's words: job-printer-state-message, or for a
                        // stopped queue its printer-state-message; may be empty
};

// Watches job `job` of `queue` until its fate is clear or `watch` has passed, asking
// the scheduler over `http` (CUPS_HTTP_DEFAULT for the default connection).
JobOutcome followJob(http_t* http, const std::string& queue, int job,
                     std::chrono::milliseconds watch = kJobWatch);

// The queue's own default resolution in dots per inch (IPP printer-resolution-default,
// which the scheduler takes from a PPD's DefaultResolution); nullopt when it has none or
// cannot be asked. A resolution given per axis answers its horizontal one.
std::optional<int> queueResolution(http_t* http, const std::string& queue);

} // namespace korin
