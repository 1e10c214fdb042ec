#pragma once

// Flags that mark an operation in progress, put down however the operation
// ends: a return, a failure, or a coroutine ended while it waits.
namespace tarvolo {

// Raises `flag` now and lowers it at the end of the scope.
class RaisedFlag {
 public:
  explicit RaisedFlag(bool& flag) : m_flag(flag) { m_flag = true; }
  ~RaisedFlag() { m_flag = false; }
  RaisedFlag(const RaisedFlag&) = delete;
  RaisedFlag& operator=(const RaisedFlag&) = delete;

 private:
  bool& m_flag;
};

// Lowers `flag`, raised elsewhere (or not at all), at the end of the scope.
class LoweredAtEnd {
 public:
  explicit LoweredAtEnd(bool& flag) : m_flag(flag) {}
  ~LoweredAtEnd() { m_flag = false; }
  LoweredAtEnd(const LoweredAtEnd&) = delete;
  LoweredAtEnd& operator=(const LoweredAtEnd&) = delete;

 private:
  bool& m_flag;
};

}  // namespace tarvolo
