/*
 * Checks the parts of the ABI header that its own static_asserts cannot: the order of the virtual
 * methods and the byte order of the ids. A helper reads the vtable slot out of a member function
 * pointer, and a table compares the slots of selected methods with literal numbers. The ids are
 * compared with byte arrays written out by hand, so make_uid is not used to check itself. No
 * interface is implemented or called.
 */
#include "plugin/abi/vst3_abi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace zelvora::plug::vst3 {
namespace {

// The vtable slot of a virtual member function under the Itanium C++ ABI: a pointer to a
// virtual member holds 1 + the slot's byte offset.
template <typename C, typename F>
size_t slot(F C::* m) {
    // Mirrors the two words of a member function pointer on x86-64. `adj` is not read, as each
    // interface has a single chain of bases starting at offset 0.
    struct Rep {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof(m) == sizeof(rep));
    // Copies the bytes because no cast turns a member pointer into an integer.
    std::memcpy(&rep, &m, sizeof rep);
    // Slots are 8 bytes apart, so 1 + 8n always leaves remainder 1. The check is non-fatal, and a
    // number is returned even when it fails.
    EXPECT_EQ(rep.ptr % sizeof(void*), 1u) << "not a virtual function";
    // For IComponent::setActive the pointer holds 89, and (89 - 1) / 8 = 11.
    return (rep.ptr - 1) / sizeof(void*);
}

// The wanted numbers include inherited slots: three from FUnknown, plus two for interfaces based
// on IPluginBase. A method inserted or removed higher up shifts every row below it, so late
// methods such as createView guard those before them.
TEST(Vst3Abi, MethodsSitInTheirVtableSlots) {
    struct Case {
        size_t got;
        size_t want;
        const char* what;
    } cases[] = {
        {slot(&FUnknown::queryInterface), 0, "queryInterface"},
        {slot(&FUnknown::release), 2, "release"},
        {slot(&IPluginBase::terminate), 4, "terminate"},
        {slot(&IPluginFactory::createInstance), 6, "createInstance"},
        {slot(&IPluginFactory2::getClassInfo2), 7, "getClassInfo2"},
        {slot(&IPluginFactory3::getClassInfoUnicode), 8, "getClassInfoUnicode"},
        {slot(&IPluginFactory3::setHostContext), 9, "setHostContext"},
        {slot(&IBStream::tell), 6, "tell"},
        {slot(&IComponent::getControllerClassId), 5, "getControllerClassId"},
        {slot(&IComponent::getBusInfo), 8, "getBusInfo"},
        {slot(&IComponent::setActive), 11, "setActive"},
        {slot(&IComponent::getState), 13, "IComponent::getState"},
        {slot(&IAudioProcessor::setBusArrangements), 3, "setBusArrangements"},
        {slot(&IAudioProcessor::setupProcessing), 7, "setupProcessing"},
        {slot(&IAudioProcessor::process), 9, "process"},
        {slot(&IAudioProcessor::getTailSamples), 10, "getTailSamples"},
        {slot(&IProcessContextRequirements::getProcessContextRequirements), 3, "requirements"},
        {slot(&IEditController::setComponentState), 5, "setComponentState"},
        {slot(&IEditController::getParameterCount), 8, "getParameterCount"},
        {slot(&IEditController::normalizedParamToPlain), 12, "normalizedParamToPlain"},
        {slot(&IEditController::setComponentHandler), 16, "setComponentHandler"},
        {slot(&IEditController::createView), 17, "createView"},
        {slot(&IMidiMapping::getMidiControllerAssignment), 3, "getMidiControllerAssignment"},
        {slot(&IParamValueQueue::addPoint), 6, "addPoint"},
        {slot(&IParameterChanges::addParameterData), 5, "addParameterData"},
        {slot(&IEventList::addEvent), 5, "addEvent"},
        {slot(&IComponentHandler::restartComponent), 6, "restartComponent"},
        {slot(&IHostApplication::createInstance), 4, "IHostApplication::createInstance"},
        {slot(&IPlugView::attached), 4, "attached"},
        {slot(&IPlugView::getSize), 9, "getSize"},
        {slot(&IPlugView::setFrame), 12, "setFrame"},
        {slot(&IPlugView::checkSizeConstraint), 14, "checkSizeConstraint"},
        {slot(&IPlugFrame::resizeView), 3, "resizeView"},
        {slot(&IPlugViewContentScaleSupport::setContentScaleFactor), 3, "setContentScaleFactor"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run lists all shifted methods by
    // name.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Vst3Abi, IdsAreStoredWordByWordMostSignificantByteFirst) {
    // Unsigned, since values such as 0xE8 would be a narrowing error when initializing a signed
    // char.
    const unsigned char component[] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                       0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(std::memcmp(IComponent::iid.data(), component, 16), 0);
    // Places 0xC0 at byte 8 and 0x46 at byte 15; a little-endian store would put them at 11 and
    // 12.
    const unsigned char unknown[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(FUnknown::iid.data(), unknown, 16), 0);
    EXPECT_TRUE(uid_equals(reinterpret_cast<const char*>(component), IComponent::iid));
    EXPECT_FALSE(uid_equals(IAudioProcessor::iid.data(), IComponent::iid));
    EXPECT_FALSE(uid_equals(nullptr, IComponent::iid));
}

}  // namespace
}  // namespace zelvora::plug::vst3
