#include "queue/scheduler.h"

#include "queue/cups_calls.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace korin {

namespace {

// One Get-*-Attributes request for the named attributes; nullptr when the scheduler did
// not answer or refused (cupsLastError() says which).
ipp_t* ask(http_t* http, ipp_op_t op, const std::string& queue, int job,
           std::initializer_list<const char*> attributes) {
    char uri[HTTP_MAX_URI];
    cupsCalls().assembleUriF(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                             cupsCalls().port(), "/printers/%s", queue.c_str());
    ipp_t* request = cupsCalls().newRequest(op);
    cupsCalls().addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // A job of 0 or less sends no job-id. The printer queries pass 0.
    if (job > 0)
        cupsCalls().addInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    cupsCalls().addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                          cupsCalls().user());
    // addStrings takes a plain array, which the vector provides from the initializer list.
    const std::vector<const char*> names(attributes);
    cupsCalls().addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                           int(names.size()), nullptr, names.data());
    // cupsDoRequest frees the request, so only the answer is left to delete.
    ipp_t* answer = cupsCalls().doRequest(http, request, "/");
    // Any status above the successful range counts as a refusal. The answer is deleted, and
    // cupsLastError() keeps the status.
    if (answer && cupsCalls().getStatusCode(answer) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        cupsCalls().deleteIpp(answer);
        return nullptr;
    }
    return answer;
}

// An absent attribute or one without a string gives an empty string.
std::string text(ipp_t* answer, const char* name) {
    ipp_attribute_t* a = cupsCalls().findAttribute(answer, name, IPP_TAG_ZERO);
    const char* s = a ? cupsCalls().getString(a, 0, nullptr) : nullptr;
    return s ? s : "";
}

// An absent attribute gives 0. No job state has the value 0, so followJob takes the default branch
// and polls again.
int enumValue(ipp_t* answer, const char* name) {
    ipp_attribute_t* a = cupsCalls().findAttribute(answer, name, IPP_TAG_ENUM);
    return a ? cupsCalls().getInteger(a, 0) : 0;
}

struct Answer {
    ipp_t* p = nullptr;
    ~Answer() { cupsCalls().deleteIpp(p); }
};

} // namespace

JobOutcome followJob(http_t* http, const std::string& queue, int job,
                     std::chrono::milliseconds watch) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + watch;
    for (;;) {
        // A fresh outcome on each poll, so nothing from an earlier answer carries over.
        JobOutcome out;
        Answer a{ask(http, IPP_OP_GET_JOB_ATTRIBUTES, queue, job,
                     {"job-state", "job-printer-state-message"})};
        if (!a.p) {
            // A scheduler that keeps no history forgets a finished job at once.
            if (cupsCalls().lastError() == IPP_STATUS_ERROR_NOT_FOUND) {
                out.fate = JobFate::Printed;
                return out;
            }
            // The fate stays at JobOutcome's default, and only the reason is filled in.
            out.reason = cupsCalls().lastErrorString() ? cupsCalls().lastErrorString() : "";
            return out;
        }
        const auto state = ipp_jstate_t(enumValue(a.p, "job-state"));
        const char* keyword = cupsCalls().enumString("job-state", int(state));
        out.state = keyword ? keyword : "";
        out.reason = text(a.p, "job-printer-state-message");
        switch (state) {
        case IPP_JSTATE_COMPLETED:
            out.fate = JobFate::Printed;
            return out;
        case IPP_JSTATE_STOPPED:
        case IPP_JSTATE_CANCELED:
        case IPP_JSTATE_ABORTED:
            out.fate = JobFate::Failed;
            return out;
        case IPP_JSTATE_PENDING:
        // A job waiting on a stopped queue is reported as QueueHeld at once, with the queue's
        // message. Otherwise polling continues.
        case IPP_JSTATE_HELD:
            // Waiting on a stopped queue, the job goes nowhere until someone enables it.
            if (Answer p{ask(http, IPP_OP_GET_PRINTER_ATTRIBUTES, queue, 0,
                             {"printer-state", "printer-state-message"})};
                p.p && enumValue(p.p, "printer-state") == IPP_PSTATE_STOPPED) {
                out.fate = JobFate::QueueHeld;
                out.reason = text(p.p, "printer-state-message");
                return out;
            }
            break;
        default:
            break;
        }
        const Clock::time_point now = Clock::now();
        // The deadline is checked only after a poll, so a watch of 0 still looks at the job once.
        if (now >= end) {
            out.fate = JobFate::Going;
            return out;
        }
        // Sleeps 100 ms, or less near the deadline. With 30 ms left it sleeps 30 ms, and the next
        // pass then ends as Going.
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(100), end - now));
    }
}

std::optional<int> queueResolution(http_t* http, const std::string& queue) {
    Answer a{ask(http, IPP_OP_GET_PRINTER_ATTRIBUTES, queue, 0, {"printer-resolution-default"})};
    ipp_attribute_t* r =
        a.p ? cupsCalls().findAttribute(a.p, "printer-resolution-default", IPP_TAG_RESOLUTION)
            : nullptr;
    if (!r)
        return std::nullopt;
    // Only the horizontal resolution is returned, and y is read but unused.
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int x = cupsCalls().getResolution(r, 0, &y, &units);
    if (units == IPP_RES_PER_CM)
        x = int(x * 2.54 + 0.5);
    if (x < 1)
        return std::nullopt;
    return x;
}

} // namespace korin
