// `ofx-host render`: one frame of an image file through a bundle's effect.

#include <chrono>
#include <iostream>

#include "commands.h"
#include "image_file.h"
#include "opencl_context.h"
#include "plugin.h"

namespace velmarin::ofxhost {
namespace {

bool succeeded(OfxStatus status) { return status == kOfxStatOK || status == kOfxStatReplyDefault; }

// Releases the render's device buffers however the render ends.
struct DeviceBuffers {
  OpenClContext* context = nullptr;
  void* source = nullptr;
  void* output = nullptr;
  ~DeviceBuffers() {
    if (context != nullptr) {
      context->release(source);
      context->release(output);
    }
  }
};

}  // namespace

int run_render(const RenderCommand& command) {
  try {
    // Before the work of a render that could not be kept.
    check_output_path(command.output);
    bool use_opencl = false;
    if (command.mode == RenderMode::OpenCL) {
      if (!OpenClContext::available()) {
        std::cerr << "ofx-host: --opencl asked for, but no OpenCL device exists\n";
        return 2;
      }
      use_opencl = true;
    } else if (command.mode == RenderMode::Automatic) {
      use_opencl = OpenClContext::available();
    }

    int bits = 32;
    Frame source = read_image(command.input, &bits);
    Frame output;
    output.width = source.width;
    output.height = source.height;
    output.has_alpha = source.has_alpha;
    output.pixels.assign(source.pixels.size(), 0.0f);

    // Destroyed in reverse: the instance, the bundle, the host, then OpenCL,
    // which the plug-in may have used until it was unloaded.
    std::unique_ptr<OpenClContext> opencl;
    if (use_opencl) opencl = std::make_unique<OpenClContext>();
    HostOptions options = make_host_options(command.common);
    options.opencl = use_opencl;
    options.keyframe_functions = command.keyframe_functions;
    Host host(options);
    Bundle bundle(host, command.bundle);
    Plugin& plugin = command.identifier.empty() ? bundle.first_plugin() : bundle.plugin(command.identifier);
    std::unique_ptr<Instance> instance = plugin.create_instance(source, command.saved_values);

    bool failed = false;
    const auto report = [&failed](const std::string& what, OfxStatus status) {
      if (!succeeded(status)) {
        std::cerr << "ofx-host: " << what << " returned " << status_name(status) << '\n';
        failed = true;
      }
    };
    for (const ParamAction& action : command.actions) {
      switch (action.kind) {
        case ParamAction::Kind::Edit:
          report(std::string(kOfxActionInstanceChanged) + " for " + action.name, instance->edit(action.name, action.value));
          break;
        case ParamAction::Kind::Press:
          report(std::string(kOfxActionInstanceChanged) + " for " + action.name, instance->press(action.name));
          break;
      }
    }

    DeviceBuffers buffers;
    RenderTarget target{&source, &output, nullptr, nullptr, nullptr};
    if (opencl) {
      buffers.context = opencl.get();
      buffers.source = opencl->upload(source);
      buffers.output = opencl->create_like(output);
      target.source_device = buffers.source;
      target.output_device = buffers.output;
      target.opencl_queue = opencl->queue();
    }
    RenderRequest request;
    request.time = command.time;
    request.thumbnail = command.thumbnail;
    if (command.window) {
      request.window = OfxRectI{0, 0, command.window->first, command.window->second};
    }
    for (int i = 0; i < command.repeat; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const OfxStatus status = instance->render(request, target);
      if (opencl && instance->last_render_opencl()) {
        opencl->download(buffers.output, output);
      }
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      if (command.repeat > 1) {
        std::cerr << "render " << (i + 1) << ": " << elapsed.count() << " ms\n";
      }
      report(kOfxImageEffectActionRender, status);
    }
    // Every image must go back to the host before the action returns.
    if (const int kept = unreleased_images(*instance); kept > 0) {
      std::cerr << "ofx-host: the plug-in kept " << kept << " image(s) after rendering\n";
      failed = true;
    }
    // A failed frame's pixels are not a picture: an existing file stays as it was.
    if (failed || host.has_error_message()) return 1;
    write_image(command.output, output, bits);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ofx-host: " << e.what() << '\n';
    return 2;
  }
}

}  // namespace velmarin::ofxhost
