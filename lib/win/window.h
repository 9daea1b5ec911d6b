// A window whose messages go to a C++ object. The class's window procedure
// is Window::Procedure; CreateWindowEx passes the object as its last
// argument, and WM_NCCREATE ties the two together, once, here. Each derived
// window handles its messages in Handle (one function per message behind it).
#pragma once
#include <windows.h>

namespace win {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND window() const { return window_; }

  // Registers a class whose windows go to their objects, unless it is
  // registered already; the rest of the class (icon, cursor, background,
  // menu) as given. False when it cannot be registered.
  static bool Register(HINSTANCE instance, const wchar_t* name, WNDCLASSEXW windowClass = {}) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, name, &existing)) return true;
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = name;
    if (!windowClass.hCursor) windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    return RegisterClassExW(&windowClass) != 0;
  }

  // The object of a window made with Procedure, or null.
  static Window* FromHandle(HWND window) {
    return reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* self;
    if (message == WM_NCCREATE) {
      self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      if (self) {
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      }
    } else {
      self = FromHandle(window);
    }
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->window_ = nullptr;
      const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
      self->Destroyed();  // last: an owner that deletes itself here is done with
      return result;
    }
    return self->Handle(message, wParam, lParam);
  }

 protected:
  virtual ~Window() = default;
  // Every message but WM_NCDESTROY; DefWindowProcW for those it leaves.
  virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The window is gone (after WM_NCDESTROY).
  virtual void Destroyed() {}

  HWND window_ = nullptr;
};

}  // namespace win
