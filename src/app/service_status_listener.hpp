#pragma once

#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

namespace vornmcp {

struct AppContext;

// Where the service's status record goes when it changes: the main window's page once the shell
// has one (set in the setup step), nowhere before. Set on the UI thread, used from any thread.
class ServiceStatusListener {
 public:
  using Deliver = std::function<void(const nlohmann::ordered_json& record)>;

  void set(Deliver deliver) {
    std::lock_guard guard(mutex_);
    deliver_ = std::move(deliver);
  }

  // Makes the record and delivers it, one call at a time: a record made earlier never arrives
  // after one made later, so the last one the page hears tells the current state.
  nlohmann::ordered_json publish(const std::function<nlohmann::ordered_json()>& make_record) const {
    std::lock_guard guard(mutex_);
    nlohmann::ordered_json record = make_record();
    if (deliver_) deliver_(record);
    return record;
  }

 private:
  mutable std::mutex mutex_;
  Deliver deliver_;
};

// The page channel the record goes out on.
inline constexpr std::string_view service_status_channel = "service-status";

// Hands the current status record (get_status) to the context's listener; answers the record.
nlohmann::ordered_json publish_service_status(AppContext& context);

}  // namespace vornmcp
