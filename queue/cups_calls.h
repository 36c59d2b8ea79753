// libcups as the editor and korin-print call it: a table of the few functions they use,
// filled the first time the print scheduler is asked. The library and the twenty it pulls
// in (TLS, Kerberos, Avahi) cost an editor start more than its whole window, and a
// korin-print run into a PDF file more than reading its text; a run that never prints to
// a queue never loads them. Qt's CUPS print support loads the same library when printing
// begins, so the error state cupsLastError() reads is the one Qt's submission left, as the
// job check needs.
#pragma once

#include <cups/cups.h>

namespace korin {

struct CupsCalls {
    decltype(&::cupsDoRequest) doRequest;
    decltype(&::cupsFreeJobs) freeJobs;
    decltype(&::cupsGetJobs2) getJobs2;
    decltype(&::cupsLastError) lastError;
    decltype(&::cupsLastErrorString) lastErrorString;
    decltype(&::cupsUser) user;
    decltype(&::httpAssembleURIf) assembleUriF;
    decltype(&::ippAddInteger) addInteger;
    decltype(&::ippAddString) addString;
    decltype(&::ippAddStrings) addStrings;
    decltype(&::ippDelete) deleteIpp;
    decltype(&::ippEnumString) enumString;
    decltype(&::ippFindAttribute) findAttribute;
    decltype(&::ippGetInteger) getInteger;
    decltype(&::ippGetResolution) getResolution;
    decltype(&::ippGetStatusCode) getStatusCode;
    decltype(&::ippGetString) getString;
    decltype(&::ippNewRequest) newRequest;
    decltype(&::ippPort) port;
    // korin-print's queue and job, and korin-grid's options.
    decltype(&::cupsAddOption) addOption;
    decltype(&::cupsCancelJob2) cancelJob2;
    decltype(&::cupsCreateJob) createJob;
    decltype(&::cupsEncryption) encryption;
    decltype(&::cupsFinishDocument) finishDocument;
    decltype(&::cupsFreeDests) freeDests;
    decltype(&::cupsFreeOptions) freeOptions;
    decltype(&::cupsGetNamedDest) getNamedDest;
    decltype(&::cupsGetOption) getOption;
    decltype(&::cupsParseOptions) parseOptions;
    decltype(&::cupsServer) server;
    decltype(&::cupsStartDocument) startDocument;
    decltype(&::cupsWriteRequestData) writeRequestData;
    decltype(&::httpClose) close;
    decltype(&::httpConnect2) connect2;
};

// The table, the library loaded on the first call. Throws std::runtime_error naming the
// library when it cannot be loaded or lacks a function.
const CupsCalls& cupsCalls();

} // namespace korin
