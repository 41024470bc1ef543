/*
 * Supplies the texts and counter keys used by the fault guard templates, and reports a caught
 * fault both as a diagnostic line and as a count under the same key.
 */
#include "catalogue/OperationGuard.h"

namespace ovelmere::core {

std::string faultMessageText(std::exception_ptr fault)
{
    if (!fault)
        return "unknown panic";
    try {
        // An exception_ptr does not show its type, so the fault is thrown again here and sorted by
        // the handlers below.
        std::rethrow_exception(fault);
    } catch (const std::exception& error) {
        return error.what();
    } catch (const char* text) {
        // A null pointer can be thrown as a C string, and std::string cannot be built from one.
        return text ? text : "unknown panic";
    } catch (const std::string& text) {
        return text;
    } catch (...) {
        return "unknown panic";
    }
}

std::string internalErrorReport(std::string_view verbPhrase, std::string_view detail)
{
    return "Ovelmere hit an internal error and could not " + std::string(verbPhrase) + ". (" + std::string(detail) +
           ")";
}

std::string faultCounterKey(std::string_view operation)
{
    return std::string(operation) + ".panic.query_failed";
}

std::string workerFailureKey(std::string_view operation)
{
    return std::string(operation) + ".worker.query_failed";
}

void reportCaughtFault(std::string_view faultKey, std::string_view text)
{
    writeDiagnostic(std::string(faultKey) + ": a panic was caught at the FFI boundary: " + std::string(text));
    recordDroppedRows(faultKey, 1);
}

}  // namespace ovelmere::core
