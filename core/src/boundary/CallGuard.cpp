/*
 * Rethrows a caught exception to read its text, with a fixed text for types outside
 * std::exception.
 */
#include "boundary/CallGuard.h"

namespace ovelmere::core::boundary {

std::string faultMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown panic!";
    }
}

}  // namespace ovelmere::core::boundary
