// The `logic` library: bit operations on numbers, 32-bit results, complements as 64-bit numbers.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lua/libraries.h"
#include "lua/number.h"

namespace vexlor::lua {
namespace {

// Numbers and numeric strings; anything else counts as 0.
std::int64_t operand(lua_State* L, int index) {
  return lua_isnumber(L, index) ? toInt64(lua_tonumber(L, index)) : 0;
}

// The cast keeps the low 32 bits modulo 2^32, so -1 becomes 4294967295 and 2^32 + 5 becomes 5.
std::uint32_t u32(lua_State* L, int index) { return static_cast<std::uint32_t>(operand(L, index)); }

int result(lua_State* L, double value) {
  lua_pushnumber(L, value);
  return 1;
}

int logicAnd(lua_State* L) { return result(L, u32(L, 1) & u32(L, 2)); }
int logicOr(lua_State* L) { return result(L, u32(L, 1) | u32(L, 2)); }
int logicXor(lua_State* L) { return result(L, u32(L, 1) ^ u32(L, 2)); }
// -1 - x is the 64-bit complement of x, and it is exact in a double because x fits in 32 bits.
// Nand(12, 10) is -1 - 8 = -9.
int logicNand(lua_State* L) { return result(L, -1.0 - static_cast<double>(u32(L, 1) & u32(L, 2))); }
int logicNor(lua_State* L) { return result(L, -1.0 - static_cast<double>(u32(L, 1) | u32(L, 2))); }
int logicNot(lua_State* L) { return result(L, -1.0 - static_cast<double>(u32(L, 1))); }
int logicShl(lua_State* L) {
  // The count is masked to 0..63, so Shl(1, 64) returns 1. Reading the 64-bit result as signed
  // makes Shl(1, 63) negative.
  const std::uint64_t shifted = static_cast<std::uint64_t>(u32(L, 1)) << (operand(L, 2) & 63);
  return result(L, static_cast<double>(static_cast<std::int64_t>(shifted)));
}
// This is a logical shift of the zero-extended value: Shr(-1, 4) gives 4294967295 >> 4 =
// 268435455.
int logicShr(lua_State* L) { return result(L, static_cast<double>(static_cast<std::uint64_t>(u32(L, 1)) >> (operand(L, 2) & 63))); }

constexpr luaL_Reg kFunctions[] = {
    {"And", logicAnd}, {"Or", logicOr},   {"Xor", logicXor}, {"Nand", logicNand}, {"Nor", logicNor},
    {"Not", logicNot}, {"Shl", logicShl}, {"Shr", logicShr}, {nullptr, nullptr},
};

}  // namespace

void openLogicLibrary(lua_State* L) {
  luaL_register(L, "logic", kFunctions);
  // luaL_register leaves the library table on the stack, and popping it keeps the stack balanced.
  lua_pop(L, 1);
}

}  // namespace vexlor::lua
