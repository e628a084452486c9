// An environment variable set for the child programs a test starts while it lives (the child
// reads its behaviour switches from its environment, child_protocol.h), removed afterwards.
#pragma once

#include <windows.h>

namespace orvo::test_child {

class ChildVariable {
 public:
  ChildVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    SetEnvironmentVariableW(name, value);
  }
  ~ChildVariable() { SetEnvironmentVariableW(name_, nullptr); }
  ChildVariable(const ChildVariable&) = delete;
  ChildVariable& operator=(const ChildVariable&) = delete;

 private:
  const wchar_t* name_;
};

}  // namespace orvo::test_child
