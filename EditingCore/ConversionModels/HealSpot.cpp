/*
 * Stores heal spots as JSON and gives them matching equality and hashing. Encoding is strict about
 * non-finite numbers, while decoding fills gaps from the defaults of the struct. A new field has
 * to be added to encoding, decoding, hashing and the tied field list alike.
 */
#include "EditingCore/ConversionModels/HealSpot.h"

#include "EditingCore/ConversionModels/CanonicalText.h"

namespace ovelmere::editing {

namespace {

// The tuple holds references, so it must not outlive the spot. A field left out here would be
// ignored by equality.
auto storedFields(const HealSpot& s)
{
    return std::tie(s.x, s.y, s.radius, s.sourceDX, s.sourceDY, s.gainR, s.gainG, s.gainB, s.stroke, s.engine);
}

}  // namespace

Json HealSpot::toJson() const
{
    Json object = Json::object();
    object["x"] = json::writeDouble(x, "HealSpot.x");
    object["y"] = json::writeDouble(y, "HealSpot.y");
    object["radius"] = json::writeDouble(radius, "HealSpot.radius");
    object["sourceDX"] = json::writeDouble(sourceDX, "HealSpot.sourceDX");
    object["sourceDY"] = json::writeDouble(sourceDY, "HealSpot.sourceDY");
    object["gainR"] = json::writeDouble(gainR, "HealSpot.gainR");
    object["gainG"] = json::writeDouble(gainG, "HealSpot.gainG");
    object["gainB"] = json::writeDouble(gainB, "HealSpot.gainB");
    object["stroke"] = stroke;
    if (engine)
        object["engine"] = *engine;
    return object;
}

HealSpot HealSpot::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "HealSpot");
    // The default spot supplies the fallbacks: an empty object decodes to a default spot, and a
    // missing or null radius stays 0.005. A value of the wrong type still throws.
    HealSpot spot;
    spot.x = reader.doubleOr("x", spot.x);
    spot.y = reader.doubleOr("y", spot.y);
    spot.radius = reader.doubleOr("radius", spot.radius);
    spot.sourceDX = reader.doubleOr("sourceDX", spot.sourceDX);
    spot.sourceDY = reader.doubleOr("sourceDY", spot.sourceDY);
    spot.gainR = reader.doubleOr("gainR", spot.gainR);
    spot.gainG = reader.doubleOr("gainG", spot.gainG);
    spot.gainB = reader.doubleOr("gainB", spot.gainB);
    spot.stroke = reader.intOr("stroke", spot.stroke);
    spot.engine = reader.optionalString("engine");
    return spot;
}

void HealSpot::hashInto(Hasher& hasher) const
{
    hasher.combine(x);
    hasher.combine(y);
    hasher.combine(radius);
    hasher.combine(sourceDX);
    hasher.combine(sourceDY);
    hasher.combine(gainR);
    hasher.combine(gainG);
    hasher.combine(gainB);
    hasher.combine(stroke);
    // Must go through combineText because equality treats canonically equivalent engine names as
    // equal; hashing the plain bytes could give equal spots different hashes.
    hasher.combineText(engine);
}

bool operator==(const HealSpot& a, const HealSpot& b)
{
    return sameFields(storedFields(a), storedFields(b));
}

}  // namespace ovelmere::editing
