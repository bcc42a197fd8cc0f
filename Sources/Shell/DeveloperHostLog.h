#pragma once
// The developer host log: one "HOSTLOG " + compact JSON line per page message that
// reaches the host ("in"), per receipt delivered ("receipt") and per revision change
// ("revision"), handed to a sink. It is switched by KORVANE_DEV_HOST_LOG, which the
// environment guard always reads as unset, so in this build no event is built or
// written. Every member is screened: a value without its shape is written as null.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

bool HostLogEnabled();
void SetHostLogSink(std::function<void(const std::string&)> sink);
// Hands "HOSTLOG " + text to the sink when the trace is on; never throws.
void EmitHostLog(const std::string& json);

std::string HostLogInJson(std::string_view sessionId, std::string_view type, std::string_view id,
                          std::string_view kind, std::string_view commandId, std::string_view revision);
std::string HostLogReceiptJson(std::string_view sessionId, std::string_view commandId, std::string_view kind,
                               std::string_view status, std::string_view reasonCode, std::string_view revision,
                               std::string_view documentRevisionAfter, std::optional<bool> documentChanged);
std::string HostLogRevisionJson(std::string_view sessionId, std::string_view revision, std::string_view cause);

void HostLogIn(std::string_view sessionId, std::string_view type, std::string_view id, std::string_view kind,
               std::string_view commandId, std::string_view revision);
void HostLogReceipt(std::string_view sessionId, std::string_view commandId, std::string_view kind,
                    std::string_view status, std::string_view reasonCode, std::string_view revision,
                    std::string_view documentRevisionAfter, std::optional<bool> documentChanged);
void HostLogRevision(std::string_view sessionId, std::string_view revision, std::string_view cause);

}  // namespace Korvane
