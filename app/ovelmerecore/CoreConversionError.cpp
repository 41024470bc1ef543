/*
 * Fixes an error's description when it is constructed, from a table of texts or, for corePanic,
 * from the message passed in.
 */
#include "app/ovelmerecore/CoreConversionError.h"

namespace ovelmere::coreapi {

namespace {

std::string describe(CoreConversionError::Kind kind)
{
    using Kind = CoreConversionError::Kind;
    // Without a default case, a compiler that warns about unhandled enumerators can point out a
    // kind that has no text yet.
    switch (kind) {
    case Kind::bufferOverflow: return "Reading the requested value would read past the end of the buffer";
    case Kind::incompleteData: return "The buffer still has data after lifting its containing value";
    case Kind::unexpectedOptionalTag: return "Unexpected optional tag; should be 0 or 1";
    case Kind::unexpectedEnumCase: return "Raw enum value doesn't match any cases";
    case Kind::unexpectedNullPointer: return "Raw pointer value was null";
    case Kind::unexpectedCallStatusCode: return "Unexpected call status code from the core";
    case Kind::unexpectedCallError: return "CALL_ERROR but no errorClass specified";
    case Kind::unexpectedStaleHandle: return "The object in the handle map has been dropped already";
    case Kind::corePanic: return {};
    }
    return {};
}

}  // namespace

// A faultMessage passed with a kind other than corePanic is ignored, and the fixed text is used.
CoreConversionError::CoreConversionError(Kind kind, std::string faultMessage)
    : m_kind(kind), m_description(kind == Kind::corePanic ? std::move(faultMessage) : describe(kind))
{
}

}  // namespace ovelmere::coreapi
