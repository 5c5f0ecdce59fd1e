#pragma once

#include <cstdint>
#include <string>

#include "platform/text/json_writer.hpp"

namespace engine::consts {

// The JSON reply record {"code":..,"msg":..}; both members are always written.
struct BaseResp {
  std::int32_t Code = 0;
  std::string Msg;

  void ToJson(platform::JsonWriter& w) const;
};

// Ready reply values with the toolkit's result codes; never changed.
extern const BaseResp kRespOk;              // 0, no message
extern const BaseResp kRespSuccess;         // 0
extern const BaseResp kRespFailed;          // 1001, the operation failed, try again later
extern const BaseResp kRespMissingParam;    // 1002
extern const BaseResp kRespInvalidParam;    // 1003
extern const BaseResp kRespParamError;      // 1004
extern const BaseResp kRespPortConflict;    // 1005
extern const BaseResp kRespBadCredentials;  // 1010, wrong user name or password
extern const BaseResp kRespDeviceOffline;   // 1011
extern const BaseResp kRespIdRepeat;        // 1012

}  // namespace engine::consts
