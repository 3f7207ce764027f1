/*
 * Maps conversion kinds to converter pairs and implements the device-parameter client. The
 * constructor flattens an element table into one vector holding an editor per point, and each
 * element gets a span over its own points. tick runs a two-level round robin: over the elements
 * first, then over a curve's points inside each element, and each level puts forward at most one
 * request. Scheduling queries and enable or disable run over spans of editors, so an element and a
 * whole tab share the same helpers. elementOf maps a flat editor index back to its element, which
 * gives captions and rows.
 */
#include "device_parameters.hpp"

#include <algorithm>
#include <span>

#include "polling/round_robin.hpp"
#include "protocol/due.hpp"

namespace quarn::polling {

using protocol::Request;
using protocol::Response;

ToRegister toRegisterOf(Conversion conversion) {
    switch (conversion) {
    case Conversion::Deci:
        return converters::ToRegisterDeci{};
    case Conversion::Whole:
        return converters::ToRegisterWhole{};
    case Conversion::Percent3x:
        return converters::ToRegister3x{};
    case Conversion::UsolBatFilt:
        return converters::ToUsolBatFilt{};
    case Conversion::UsolCorKl:
        return converters::ToUsolCorKl{};
    case Conversion::WindUSol:
        return converters::ToWindUSol{};
    }
    // Reached only by a value outside the enumerators, which then gets the whole-number converter.
    return converters::ToRegisterWhole{};
}

FromRegister fromRegisterOf(Conversion conversion) {
    switch (conversion) {
    case Conversion::Deci:
        return converters::FromRegisterDeci{};
    case Conversion::Whole:
        return converters::FromRegisterWhole{};
    case Conversion::Percent3x:
        return converters::FromRegister3x{};
    case Conversion::UsolBatFilt:
        return converters::FromUsolBatFilt{};
    case Conversion::UsolCorKl:
        return converters::FromUsolCorKl{};
    case Conversion::WindUSol:
        return converters::FromWindUSol{};
    }
    return converters::FromRegisterWhole{};
}

namespace {

// What an element and a whole device tab share: the earliest moment of any of their editors,
// and enabling or disabling every one.
std::int64_t earliestDue(std::span<const Editor> editors) {
    // Starting from neverDue means an empty span reports that nothing is ever due.
    std::int64_t due = protocol::neverDue;
    for (const Editor& editor : editors) {
        due = std::min(due, editor.nextDue());
    }
    return due;
}

std::int64_t earliestRequest(std::span<const Editor> editors) {
    std::int64_t due = protocol::neverDue;
    for (const Editor& editor : editors) {
        due = std::min(due, editor.nextRequest());
    }
    return due;
}

void enableAll(std::span<Editor> editors) {
    for (Editor& editor : editors) {
        editor.enable();
    }
}

void disableAll(std::span<Editor> editors) {
    for (Editor& editor : editors) {
        editor.disable();
    }
}

} // namespace

Request Element::tick(bool maySend, const Response& response, const Request& answered,
                      std::int64_t now) {
    // The lambda maps a round-robin index to the point's editor; tickRoundRobin uses next to
    // decide which point gets the first chance.
    return tickRoundRobin(editors.size(), next, maySend, [&](std::uint64_t i, bool pointMaySend) {
        return editors[i].tick(pointMaySend, response, answered, now);
    });
}

std::int64_t Element::nextDue() const {
    return earliestDue(editors);
}

std::int64_t Element::nextRequest() const {
    return earliestRequest(editors);
}

void Element::enable() {
    enableAll(editors);
}

void Element::disable() {
    disableAll(editors);
}

bool Element::sendOffered() const {
    bool allReady = true;
    bool anyEdited = false;
    for (const Editor& editor : editors) {
        // Two Ready points with one edited give true; one point still reading gives false whatever
        // the edits are.
        allReady = allReady && editor.state == Editor::Ready;
        anyEdited = anyEdited || editor.edited();
    }
    return allReady && anyEdited;
}

void Element::send() {
    for (Editor& editor : editors) {
        editor.send();
    }
}

bool Element::holdsValues() const {
    return std::all_of(editors.begin(), editors.end(),
                       [](const Editor& editor) { return editor.holdsValue(); });
}

DeviceParameters::DeviceParameters(std::uint16_t deviceType_, std::span<const ElementRow> table_)
    : deviceType(deviceType_), table(table_) {
    // The battery table gives 13 singles plus curves of 3, 3, 10, 5 and 5 points: 39 editors.
    std::size_t count = 0;
    for (const ElementRow& row : table) {
        count += row.points;
    }
    // Reserved whole: the elements' spans point into it and it never grows again.
    editors.reserve(count);
    elementOf.reserve(count);
    elements.reserve(table.size());
    for (const ElementRow& row : table) {
        const std::size_t first = editors.size();
        for (std::size_t j = 0; j < row.points; ++j) {
            editors.emplace_back(row.minimum, row.maximum, row.step, row.readIndices[j],
                                 row.writeIndices[j], toRegisterOf(row.conversion),
                                 fromRegisterOf(row.conversion));
            // elements.size() is the index of the element being built, since it is pushed only
            // after its points.
            elementOf.push_back(elements.size());
        }
        // subspan(first, points) stays valid only because the reserve above stops editors from
        // reallocating.
        elements.push_back(Element{&row, std::span<Editor>(editors).subspan(first, row.points), 0});
    }
}

Request DeviceParameters::tick(bool maySend, const Response& response, const Request& answered,
                               std::int64_t now) {
    return tickRoundRobin(elements.size(), next, maySend,
                          [&](std::uint64_t i, bool elementMaySend) {
                              return elements[i].tick(elementMaySend, response, answered, now);
                          });
}

std::int64_t DeviceParameters::nextDue() const {
    // Scans the flat editor vector directly, which gives the same result as taking the earliest
    // over the elements.
    return earliestDue(editors);
}

std::int64_t DeviceParameters::nextRequest() const {
    return earliestRequest(editors);
}

void DeviceParameters::enable() {
    enableAll(editors);
}

void DeviceParameters::disable() {
    disableAll(editors);
}

bool DeviceParameters::holdsValues() const {
    return std::all_of(editors.begin(), editors.end(),
                       [](const Editor& editor) { return editor.holdsValue(); });
}

const ElementRow& DeviceParameters::rowOf(std::size_t editor) const {
    return *elements[elementOf[editor]].row;
}

std::string DeviceParameters::captionOf(std::size_t editor) const {
    const Element& element = elements[elementOf[editor]];
    // A single-point element returns its caption as it stands, with no point suffix.
    if (element.row->points == 1) {
        return element.row->caption;
    }
    // The pointer difference is the zero-based point number: the third editor of an element gives
    // "<caption> point 2".
    const auto point = static_cast<std::size_t>(&editors[editor] - element.editors.data());
    return std::string(element.row->caption) + " point " + std::to_string(point);
}

} // namespace quarn::polling
