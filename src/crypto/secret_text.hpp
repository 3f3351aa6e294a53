#pragma once

// A secret held as text (a passphrase, a credential, a handshake's
// authorization). Its buffer is overwritten with zeros, spare capacity
// included, whenever the text is released or moved away.

#include <string>
#include <string_view>
#include <utility>

#include "crypto/secure.hpp"

namespace quenlatch_crypto {

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    ~SecretText() { wipe(text_); }

    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe(text_);
            text_ = std::move(other.text_);
            wipe(other.text_);
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    // A second secret with the same bytes, allocated at exactly their size.
    SecretText copy() const { return SecretText(std::string(text_)); }

    std::string_view view() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

private:
    std::string text_;
};

}  // namespace quenlatch_crypto
