#pragma once

// The delivery writer's real neighbours: the pre-PR security scan, the
// review report, and the learned stores' upkeep at delivery.

#include "agent/phases/delivery_artifacts.hpp"

namespace tolvar::agent::verify {

phases::DeliveryServices default_delivery_services();

}  // namespace tolvar::agent::verify
