/*
 * Wires the server together. BuildHandler wraps each API handler in a lambda that holds either the
 * shared settings or the serial registry. Serve starts the expiry thread, builds the HTTP server
 * over that handler, logs the two start-up lines and serves until an error comes back.
 */
#include "server/app.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "engine/util/local_ip.hpp"
#include "platform/http1/http_server.hpp"
#include "qzlog/log.hpp"
#include "server/expiry.hpp"
#include "server/find_file.hpp"
#include "server/http_gzip_wraper.hpp"
#include "server/record_serial.hpp"
#include "server/router.hpp"
#include "server/upload_file_comm.hpp"
#include "server/upload_mul_file.hpp"

namespace server {

platform::Handler BuildHandler(const Settings& settings) {
  // The handlers keep their own copy of the settings and the registry for the server's life.
  auto shared = std::make_shared<const Settings>(settings);
  // A single registry instance is created here and shared by every recordSerial call for the
  // server's life.
  auto registry = std::make_shared<SerialRegistry>();
  using platform::Request;
  using platform::ResponseWriter;
  ApiHandlers api;
  api.uploadFileComm = [shared](ResponseWriter& w, Request& req) {
    return UploadFileComm(*shared, w, req);
  };
  api.uploadMulFile = [shared](ResponseWriter& w, Request& req) {
    return UploadMulFile(*shared, w, req);
  };
  api.findFile = [shared](ResponseWriter& w, Request& req) { return FindFile(*shared, w, req); };
  api.recordSerial = [registry](ResponseWriter& w, Request& req) {
    return RecordSerial(*registry, w, req);
  };
  return BuildRouter(std::move(api), MakeStaticHandler(settings.resDir));
}

int Serve(const Settings& settings) {
  const std::string localIp = engine::util::GetLocalIP();
  StartExpiryScheduler(ExpiryConfig{settings.resDir, settings.saveDays});
  platform::HttpServer httpServer(BuildHandler(settings));
  qzlog::Warn("start server [%s]", settings.port);
  qzlog::Warn("upload url: [ http://%s:%s/api/event/upload ]", localIp, settings.port);
  platform::Error err = httpServer.Listen(":" + settings.port);
  if (!err) {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown; the server then still runs with one
    // thread.
    err = httpServer.Serve(cores == 0 ? 1 : cores);
  }
  // Reached after a failed Listen or after Serve returns; the 60-second wait comes before the
  // return of 0.
  qzlog::Warn("ListenAndServe failed: %s", err);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

}  // namespace server
