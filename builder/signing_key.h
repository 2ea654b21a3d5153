#pragma once
// The operator's minisign secret key, with which a build signs its update list and the updater's
// archive, so that no one but the operator can publish what a keyed updater accepts.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/minisign.h"

// Read for the password of a protected key before anyone is asked for it.
inline constexpr const char* kKeyPasswordVariable = "DRAVIMONT_KEY_PASSWORD";

class SigningKey {
 public:
  // Reads a minisign secret key file: the unencrypted form ("minisign -G -W") or the default
  // password-protected one (scrypt). The password comes from DRAVIMONT_KEY_PASSWORD when that is
  // set, else from askPassword, which is called only for a protected key (an empty function
  // refuses it). Throws std::runtime_error naming the file and what is wrong with it or the
  // password.
  static SigningKey Load(const std::string& path, const std::function<std::string()>& askPassword);

  ~SigningKey();  // wipes the secret
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;

  const MinisignPublicKey& PublicKey() const { return public_; }
  // The text of a .minisig file for the file at path: the prehashed form, with this trusted
  // comment (one line). Throws std::system_error when the file cannot be read.
  std::string SignFile(const std::string& path, const std::string& trustedComment) const;

 private:
  struct Secret;
  SigningKey();
  MinisignPublicKey public_;
  std::unique_ptr<Secret> secret_;
};
