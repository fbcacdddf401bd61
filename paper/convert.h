#pragma once
// Between the engine's records and the codec's message structs.

#include "paper/engine.h"
#include "tws/codec/messages.h"

namespace paper {

Contract from_wire(const tws::Contract& c);
tws::Contract to_wire(const Contract& c);
tws::ContractDetails to_wire(const ContractDetails& d);
Order from_wire(const tws::Order& o);

tws::OpenOrder open_order_message(const OrderRecord& rec);
tws::OrderStatus order_status_message(const OrderRecord& rec);
// `time` is the execution time as the gateway writes it.
tws::ExecutionData execution_message(const Execution& e, int reqId, const std::string& time);
tws::CommissionReport commission_message(const CommissionReport& r);
tws::Position position_message(const Position& p);
tws::PortfolioValue portfolio_message(const PortfolioItem& item);

}  // namespace paper
