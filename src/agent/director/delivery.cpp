/*
 * Packs the run's root, slug, route and clean flag into one delivery request and hands it to the
 * phases layer with the event sink.
 */
#include "agent/director/delivery.hpp"

#include "agent/phases/delivery_artifacts.hpp"
#include "agent/phases/director_verify.hpp"
#include "agent/quality/slug.hpp"
#include "agent/verify/delivery_services.hpp"

namespace tolvar::agent::director {

void finalize_build(const pipeline::AgentRunner& context, const phases::RoutePlan& route, bool clean) {
  phases::DeliveryRequest request;
  request.root = context.project_root;
  request.slug = quality::resolve_slug(context);
  request.route = route;
  request.settled_clean = clean;
  // The closure borrows `context`, so it must not be kept beyond this call.
  request.write_delivery_artifacts = [&context] {
    return phases::write_delivery_artifacts(context, verify::default_delivery_services());
  };
  phases::finalize(request, context.events);
}

}  // namespace tolvar::agent::director
