/*
 * Writes a reply as a JSON object with "code" then "msg", and defines the fixed reply constants.
 * kRespOk and kRespSuccess share code 0 and differ only in message.
 */
#include "engine/consts/base_resp.hpp"

namespace engine::consts {

void BaseResp::ToJson(platform::JsonWriter& w) const {
  w.BeginObject();
  w.Key("code");
  w.Int(Code);
  w.Key("msg");
  w.String(Msg);
  w.EndObject();
}

const BaseResp kRespOk{0, ""};
const BaseResp kRespSuccess{0, "Success"};
const BaseResp kRespFailed{1001, "操作失败，请稍后尝试"};
const BaseResp kRespMissingParam{1002, "缺少参数"};
const BaseResp kRespInvalidParam{1003, "无效参数"};
const BaseResp kRespParamError{1004, "参数错误"};
const BaseResp kRespPortConflict{1005, "端口冲突"};
const BaseResp kRespBadCredentials{1010, "用户名或密码错误"};
const BaseResp kRespDeviceOffline{1011, "设备不在线"};
const BaseResp kRespIdRepeat{1012, "id repeat"};

}  // namespace engine::consts
