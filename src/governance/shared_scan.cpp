/*
 * Opens a scan scope over the given text on construction and closes it when the object dies.
 */
#include "governance/shared_scan.hpp"

#include "governance/scan_text.hpp"

namespace tolvar::governance {

SharedScan::SharedScan(std::string_view content)
    : scope_(std::make_unique<detail::ScanScope>(content, detail::Searches::many, detail::ScanScope::Keep::no)) {}

// Defaulted here and not in the header, because unique_ptr needs the complete ScanScope to delete
// it.
SharedScan::~SharedScan() = default;

}  // namespace tolvar::governance
