/*
 * Loads libcups at run time and fills the CupsCalls table from it by name. The table is built once
 * in a function-local static. If loading throws, that static stays uninitialised, so the next call
 * to cupsCalls() tries the whole load again.
 */
#include "queue/cups_calls.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace korin {

namespace {

// The soname libcups has carried since CUPS 1.2; what a program linked with -lcups loads.
constexpr const char* kLibrary = "libcups.so.2";

// The slot's own function-pointer type, taken from the table's member, is what the dlsym address
// is cast to. A missing name throws before anything is stored.
template <class F> void bind(void* lib, F& slot, const char* name) {
    void* f = dlsym(lib, name);
    if (!f)
        throw std::runtime_error(std::string(kLibrary) + ": " + name + " is missing");
    slot = reinterpret_cast<F>(f);
}

CupsCalls load() {
    // Never closed: Qt's print support and this table share the library for the whole run.
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        // dlerror can give null, and then the message names only the library.
        const char* why = dlerror();
        throw std::runtime_error(std::string("cannot load ") + kLibrary + (why ? ": " : "") +
                                 (why ? why : ""));
    }
    // Value-initialised, so every slot starts null until bind fills it. The binds run in order and
    // stop at the first missing function.
    CupsCalls c{};
    bind(lib, c.doRequest, "cupsDoRequest");
    bind(lib, c.freeJobs, "cupsFreeJobs");
    bind(lib, c.getJobs2, "cupsGetJobs2");
    bind(lib, c.lastError, "cupsLastError");
    bind(lib, c.lastErrorString, "cupsLastErrorString");
    bind(lib, c.user, "cupsUser");
    bind(lib, c.assembleUriF, "httpAssembleURIf");
    bind(lib, c.addInteger, "ippAddInteger");
    bind(lib, c.addString, "ippAddString");
    bind(lib, c.addStrings, "ippAddStrings");
    bind(lib, c.deleteIpp, "ippDelete");
    bind(lib, c.enumString, "ippEnumString");
    bind(lib, c.findAttribute, "ippFindAttribute");
    bind(lib, c.getInteger, "ippGetInteger");
    bind(lib, c.getResolution, "ippGetResolution");
    bind(lib, c.getStatusCode, "ippGetStatusCode");
    bind(lib, c.getString, "ippGetString");
    bind(lib, c.newRequest, "ippNewRequest");
    bind(lib, c.port, "ippPort");
    bind(lib, c.addOption, "cupsAddOption");
    bind(lib, c.cancelJob2, "cupsCancelJob2");
    bind(lib, c.createJob, "cupsCreateJob");
    bind(lib, c.encryption, "cupsEncryption");
    bind(lib, c.finishDocument, "cupsFinishDocument");
    bind(lib, c.freeDests, "cupsFreeDests");
    bind(lib, c.freeOptions, "cupsFreeOptions");
    bind(lib, c.getNamedDest, "cupsGetNamedDest");
    bind(lib, c.getOption, "cupsGetOption");
    bind(lib, c.parseOptions, "cupsParseOptions");
    bind(lib, c.server, "cupsServer");
    bind(lib, c.startDocument, "cupsStartDocument");
    bind(lib, c.writeRequestData, "cupsWriteRequestData");
    bind(lib, c.close, "httpClose");
    bind(lib, c.connect2, "httpConnect2");
    return c;
}

} // namespace

const CupsCalls& cupsCalls() {
    static const CupsCalls calls = load();
    return calls;
}

} // namespace korin
