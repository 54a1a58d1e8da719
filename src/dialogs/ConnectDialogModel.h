#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "values/WideString.h"

namespace farweave {

// The logic of the Connect to server dialog: the server name as typed and the port as an
// unsigned number up to 65535 (the caller turns 0 into its default port).
class ConnectDialogModel {
  public:
    enum class Field { Server, Port };
    static constexpr std::array<Field, 2> kReadOrder = {Field::Server, Field::Port};

    // A refused field: show the message (an OK box), then focus the field with its text
    // selected; the dialog stays open.
    struct Failure {
        Field field;
        WideString message;
    };

    static constexpr std::uint32_t kHighestPort = 65535;

    ConnectDialogModel(WideString server, std::uint32_t port);

    const WideString& Server() const { return server_; }
    std::uint32_t Port() const { return port_; }
    // The port field's text at opening.
    WideString PortText() const;

    // OK: none means the dialog ends with OK and Server and Port hold the new values.
    std::optional<Failure> Accept(const WideString& serverText, const WideString& portText);

  private:
    WideString server_;
    std::uint32_t port_;
};

}  // namespace farweave
