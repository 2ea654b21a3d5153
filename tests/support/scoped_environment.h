#pragma once
// An environment variable set (or unset) for one scope, with what was there put back at its end,
// a failed assertion included.
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

class ScopedEnvironmentVariable {
 public:
  // value: nullopt unsets the variable for the scope.
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    Put(value);
  }
  ~ScopedEnvironmentVariable() { Put(old_); }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  void Put(const std::optional<std::string>& value) const {
#ifdef _WIN32
    ::_putenv_s(name_.c_str(), value ? value->c_str() : "");  // an empty value removes it
#else
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};
