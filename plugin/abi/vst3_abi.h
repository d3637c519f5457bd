// Our own declarations of the VST3 plug-in ABI ("VST 3.6.14" era) for Linux x86-64: the module's
// factory, the component, processor and controller interfaces, the editor view and the host-side
// interfaces they are handed, with their IIDs and data structures.
//
// Interfaces are classes of pure virtual functions whose declaration order is the vtable order;
// they have no virtual destructor (it would insert two slots). Method names follow the platform's
// names so that each slot can be checked against its documentation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelvora::plug::vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;
using String128 = char16_t[128];

// Zero means success, so a tresult must be compared with a named code and not tested as a bool:
// kResultFalse is 1, and `if (result)` would take it for a yes. kResultOk and kResultTrue are the
// same value and cannot be told apart.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A class or interface id: 16 bytes, each of the four 32-bit words stored most significant byte
// first (the non-COM order of Linux).
using Uid = std::array<char, 16>;

// Word k fills bytes 4k to 4k+3. As it is constexpr, the interface ids below are compile-time
// constants.
constexpr Uid make_uid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
    Uid u{};
    const uint32_t w[4] = {l1, l2, l3, l4};
    // The shift runs 24, 16, 8, 0, so 0x22888DDB becomes the bytes 22 88 8D DB. A byte above 0x7F
    // turns negative in a signed char, but its bit pattern is kept, and that is what memcmp
    // compares.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            u[static_cast<size_t>(4 * k + j)] = static_cast<char>((w[k] >> (24 - 8 * j)) & 0xFF);
    return u;
}

// A null `a` equals nothing. Otherwise 16 bytes must be readable at `a`; ids have no terminator
// and may contain zero bytes (FUnknown's starts with eight), so string functions cannot compare
// them.
inline bool uid_equals(const char* a, const Uid& b) {
    return a != nullptr && std::memcmp(a, b.data(), 16) == 0;
}

inline constexpr ParamID kNoParamId = 0xFFFFFFFF;

// ---- constants

enum MediaTypes : int32_t { kAudio = 0, kEvent = 1 };
// The methods and structs below carry these selectors as plain int32_t. The unscoped enums convert
// to it implicitly, but an incoming value is not limited to the enumerators.
enum BusDirections : int32_t { kInput = 0, kOutput = 1 };
enum BusTypes : int32_t { kMain = 0, kAux = 1 };
enum BusFlags : uint32_t { kDefaultActive = 1u << 0 };
enum IoModes : int32_t { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum SymbolicSampleSizes : int32_t { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

// An arrangement is a bit mask with one bit per speaker, so the number of set bits is the channel
// count: kArrStereo is 3, two channels. These literals are 32 bits wide before they are widened; a
// speaker at bit 32 or above would need a 64-bit literal.
inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
// Mono has a bit of its own, so kArrMono is 0x80000 and does not compare equal to a lone left
// speaker, which is 1.
inline constexpr SpeakerArrangement kSpeakerM = 1u << 19;
inline constexpr SpeakerArrangement kArrEmpty = 0;
inline constexpr SpeakerArrangement kArrMono = kSpeakerM;
inline constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;

inline constexpr int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr int32_t kFactoryUnicode = 1 << 4;
inline constexpr uint32_t kDistributable = 1u << 0;
inline constexpr uint32_t kSimpleModeSupported = 1u << 1;
inline constexpr uint32_t kNoTail = 0;

inline constexpr char kVstAudioEffectClass[] = "Audio Module Class";
inline constexpr char kEditorViewType[] = "editor";
// Passed as the `type` of isPlatformTypeSupported and attached. With it, the `parent` pointer
// given to attached is the X11 window id itself converted to a pointer, and must not be
// dereferenced.
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";

// Bits to be combined in ParameterInfo::flags; an automatable bypass switch has kCanAutomate |
// kIsBypass = 1 + 65536 = 65537.
enum ParameterFlags : int32_t {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
};

// Bits for restartComponent, so several changes can be reported in one call: kParamValuesChanged |
// kLatencyChanged is 4 + 8 = 12.
enum RestartFlags : int32_t {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
};

// Controller numbers of IMidiMapping: the 128 MIDI controllers, then channel pressure and pitch
// bend.
inline constexpr int16_t kAfterTouch = 128;
inline constexpr int16_t kPitchBend = 129;
// One past the last valid number: controllers run from 0 to 129, so this serves as an array size
// or loop bound but is not itself a controller.
inline constexpr int16_t kCountCtrlNumber = 130;

// The value in Event::type, which decides which member of the event's union may be read. The
// 16-bit underlying type matches that field, and 65535 is the largest value it can hold.
enum EventTypes : uint16_t {
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
    kNoteExpressionTextEvent = 5,
    kChordEvent = 6,
    kScaleEvent = 7,
    kLegacyMIDICCOutEvent = 65535,
};

enum SeekModes : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// ---- data structures

struct PFactoryInfo {
    // The text arrays have fixed sizes that include the terminator, so at most 63 characters fit
    // here. A longer string must be cut before copying, or it runs into the next field.
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

struct PClassInfo {
    // Sixteen raw id bytes in the order make_uid produces, without a terminator; copy them with
    // memcpy, not as a string.
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};

// Repeats the 116 bytes of PClassInfo field by field and then continues, which is why classFlags
// sits at offset 116. A change to the shared part has to be made in both.
struct PClassInfo2 {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Only name, vendor, version and sdkVersion are UTF-16 here; category and subCategories stay
// 8-bit. The wide name takes 128 bytes instead of 64, which moves classFlags from 116 to 180.
struct PClassInfoW {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char16_t name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdkVersion[64];
};

struct BusInfo {
    int32_t mediaType;
    int32_t direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo {
    int32_t mediaType;
    int32_t busIndex;
    int32_t channel;
};

// Three 4-byte fields end at 12, and the double needs 8-byte alignment, so 4 bytes of padding put
// sampleRate at 16.
struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32_t numChannels;
    // One bit per channel, bit 0 for the first; a set bit marks that channel as silent. A stereo
    // bus with both channels silent has the value 3.
    uint64_t silenceFlags;
    // Both pointers share offset 16. symbolicSampleSize in ProcessData tells which one is meant:
    // kSample32 for the float buffers, kSample64 for the double ones.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct Chord {
    uint8_t keyNote;
    uint8_t rootNote;
    int16_t chordMask;
};

struct FrameRate {
    uint32_t framesPerSecond;
    uint32_t flags;
};

// `state` is a bit mask that tells which of the optional fields are valid, so test it before
// relying on tempo or position. The last field ends at 108, and the 8-byte alignment of the
// doubles rounds the size up to 112.
struct ProcessContext {
    uint32_t state;
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;
    int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    Chord chord;
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    int32_t samplesToNextClock;
};

// Declared ahead because ProcessData holds pointers to them, while IEventList itself needs the
// Event struct defined further down.
class IParameterChanges;
class IEventList;

struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    // Can be 0: hosts call process this way to deliver parameter changes without audio, so the
    // changes must be handled even when there is nothing to render.
    int32_t numSamples;
    // Counts the entries of `inputs`, which are buses, not channels; each entry has its own
    // numChannels. One stereo input gives numInputs 1 and numChannels 2.
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    // This pointer and the ones after it are optional in VST3, so each needs a null check before
    // use.
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct NoteOnEvent {
    int16_t channel;
    int16_t pitch;
    float tuning;
    float velocity;
    int32_t length;
    // -1 when the host gives the note no id; channel and pitch then have to identify it.
    int32_t noteId;
};

// The field order differs from NoteOnEvent: velocity is at offset 4 here but at offset 8 there,
// where offset 4 holds tuning. The two cannot be read through each other, and positional
// initializers cannot be copied across.
struct NoteOffEvent {
    int16_t channel;
    int16_t pitch;
    float velocity;
    int32_t noteId;
    float tuning;
};

struct DataEvent {
    uint32_t size;
    uint32_t type;
    // Copying an Event copies just this pointer, not the bytes, so data needed after the event
    // list has gone must be copied separately. The text pointers in the structs below behave the
    // same way.
    const uint8_t* bytes;
};

struct PolyPressureEvent {
    int16_t channel;
    int16_t pitch;
    float pressure;
    int32_t noteId;
};

struct NoteExpressionValueEvent {
    uint32_t typeId;
    int32_t noteId;
    double value;
};

struct NoteExpressionTextEvent {
    uint32_t typeId;
    int32_t noteId;
    uint32_t textLen;
    const char16_t* text;
};

struct ChordEvent {
    int16_t root;
    int16_t bassNote;
    int16_t mask;
    uint16_t textLen;
    const char16_t* text;
};

struct ScaleEvent {
    int16_t root;
    int16_t mask;
    uint16_t textLen;
    const char16_t* text;
};

struct LegacyMIDICCOutEvent {
    // Unsigned, unlike the fields after it, because controller numbers reach 129 and a signed byte
    // ends at 127.
    uint8_t controlNumber;
    int8_t channel;
    int8_t value;
    int8_t value2;
};

// The fixed part ends at 20, but the union holds doubles and pointers and so starts at 24. Its
// largest member, NoteExpressionTextEvent, takes 24 bytes, giving 48 in all; a larger member would
// change the size of every event.
struct Event {
    int32_t busIndex;
    // Counted in samples from the start of the current block, not from the start of the project.
    int32_t sampleOffset;
    double ppqPosition;
    uint16_t flags;
    uint16_t type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps, not of states: 0 is a continuous parameter, 1 a switch, and a list of 4
    // choices has 3, with normalized values 0, 1/3, 2/3 and 1.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    int32_t unitId;
    int32_t flags;
};

// Holds edges, not a size: the width is right - left and the height bottom - top.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// ---- interfaces

class FUnknown {
public:
    // `iid` points to 16 raw bytes, to be compared with uid_equals. By the COM convention a
    // successful call adds a reference that the caller must release.
    virtual tresult queryInterface(const char* iid, void** obj) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    // A static member takes no room in the object or the vtable. Each derived interface declares
    // its own iid, which hides this one; if a new interface left it out, its name would silently
    // yield the id of its base.
    static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    // Protected so that nobody can delete an object through an interface pointer; its lifetime is
    // ended through release. The derived interfaces repeat this for the same reason.
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
    ~IPluginBase() = default;
};

// Its own methods follow the three of FUnknown, at slots 3 to 6. The later factory interfaces
// extend it in a single inheritance chain, so one vtable serves them all and methods may only be
// appended in a further derived interface.
class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
    virtual tresult createInstance(const char* cid, const char* iid, void** obj) = 0;
    static constexpr Uid iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;
    static constexpr Uid iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
    static constexpr Uid iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
    ~IPluginFactory3() = default;
};

class IBStream : public FUnknown {
public:
    virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    // The buffer is not const although it is the source, so writing from const data takes a
    // const_cast. The count comes back separately and should be checked along with the result.
    virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult tell(int64_t* pos) = 0;
    static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

protected:
    ~IBStream() = default;
};

class IComponent : public IPluginBase {
public:
    // `classId` is an output: the callee writes 16 id bytes into the caller's buffer, with no
    // terminator.
    virtual tresult getControllerClassId(char* classId) = 0;
    virtual tresult setIoMode(int32_t mode) = 0;
    virtual int32_t getBusCount(int32_t type, int32_t dir) = 0;
    // References are passed as pointers in this ABI, so the signature matches a host that sends an
    // address, but the callee cannot test a reference for null.
    virtual tresult getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(int32_t type, int32_t dir, int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    static constexpr Uid iid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
    ~IComponent() = default;
};

// Derives from FUnknown directly, so its methods start at slot 3 rather than 5. A class that
// inherits both this and IComponent has two FUnknown bases and two vtable pointers; queryInterface
// must cast to the interface asked for before storing the address as void*, or calls land in the
// wrong table.
class IAudioProcessor : public FUnknown {
public:
    // The arrays have one mask per bus. One stereo input and one stereo output mean numIns =
    // numOuts = 1, with 3 in each array.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                       SpeakerArrangement* outputs, int32_t numOuts) = 0;
    virtual tresult getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32_t getTailSamples() = 0;
    static constexpr Uid iid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
    ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32_t getProcessContextRequirements() = 0;
    static constexpr Uid iid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

protected:
    ~IProcessContextRequirements() = default;
};

// Declared ahead because IEditController uses both by pointer before their definitions.
class IComponentHandler;
class IPlugView;

class IEditController : public IPluginBase {
public:
    // Receives the state written by the component's getState, so that the controller can follow
    // the processor. setState and getState below handle the controller's own, separate data.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
    // `string` is a caller's String128 that has decayed to a pointer: 128 units may be written,
    // terminator included, but sizeof(string) gives 8, so the limit has to come from String128.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          char16_t* string) = 0;
    virtual tresult getParamValueByString(ParamID id, char16_t* string,
                                          ParamValue& valueNormalized) = 0;
    // This and the next two methods return the value itself, not a tresult, so they have no way to
    // report an unknown id.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The view comes back with one reference that belongs to the caller, who releases it when
    // done; null means there is no view of that name.
    virtual IPlugView* createView(const char* name) = 0;
    static constexpr Uid iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

protected:
    ~IEditController() = default;
};

class IMidiMapping : public FUnknown {
public:
    virtual tresult getMidiControllerAssignment(int32_t busIndex, int16_t channel,
                                                int16_t midiControllerNumber, ParamID& id) = 0;
    static constexpr Uid iid = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

protected:
    ~IMidiMapping() = default;
};

// The changes of one parameter within a block, each a normalized value at a sample offset. In
// addPoint `index` is an output: it receives the position of the new point.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    virtual tresult getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
    static constexpr Uid iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    virtual int32_t getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32_t index) = 0;
    // Returns the queue itself rather than a tresult, so null is the only sign of failure. `index`
    // is an output here, unlike in getParameterData.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) = 0;
    static constexpr Uid iid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

protected:
    ~IParameterChanges() = default;
};

class IEventList : public FUnknown {
public:
    virtual int32_t getEventCount() = 0;
    virtual tresult getEvent(int32_t index, Event& e) = 0;
    // Takes a non-const reference, so the event must be a named variable; a temporary does not
    // compile.
    virtual tresult addEvent(Event& e) = 0;
    static constexpr Uid iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

protected:
    ~IEventList() = default;
};

// An edit by the user is bracketed: beginEdit, then performEdit for each new value, then endEdit,
// all with the same id. The host uses the bracket to record the gesture as one, so an endEdit must
// not be left out.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32_t flags) = 0;
    static constexpr Uid iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

protected:
    ~IComponentHandler() = default;
};

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(char16_t* name) = 0;
    // Unlike the factory's createInstance, this takes non-const ids, so passing the data() of a
    // constexpr Uid needs a const_cast. It also sits at slot 4 instead of 6.
    virtual tresult createInstance(char* cid, char* iid, void** obj) = 0;
    static constexpr Uid iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

protected:
    ~IHostApplication() = default;
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(const char* type) = 0;
    virtual tresult attached(void* parent, const char* type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16_t key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16_t key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // The rectangle is both input and output: the view may adjust it to the nearest size it
    // accepts.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
    static constexpr Uid iid = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    // Called by the plug-in to request a size; the host answers through the view's onSize, so that
    // call can arrive while this one is still running.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
    static constexpr Uid iid = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

protected:
    ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    virtual tresult setContentScaleFactor(float factor) = 0;
    static constexpr Uid iid = make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

protected:
    ~IPlugViewContentScaleSupport() = default;
};

// Ids of interfaces a host may ask the plug-in for that it does not implement (the answer is
// kNoInterface); kept so that the test host can ask for them.
namespace other_iid {
inline constexpr Uid kEditController2 = make_uid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline constexpr Uid kConnectionPoint = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kUnitInfo = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kComponentHandler2 = make_uid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
}  // namespace other_iid

// ---- module entry points (C linkage, exported by the module)

using GetPluginFactoryFn = IPluginFactory* (*)();
using ModuleEntryFn = bool (*)(void* shared_library_handle);
using ModuleExitFn = bool (*)();

// ---- layout checks (sizes and offsets of the ABI on x86-64)

static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 &&
              offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
// The name starts at 52 as in the narrow struct, and 52 + 128 = 180. The other wide arrays also
// count 128 bytes each, which leads to 568 + 128 = 696.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Eight 8-byte fields from sampleRate at 8 up to cycleEndMusic put tempo at 8 + 64 = 72; the
// 4-byte Chord at 88 and the subframes at 92 then lead to frameRate at 96.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// Five 4-byte fields end at 20, padding moves `inputs` to 24, and seven pointers of 8 bytes bring
// the size to 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16 && sizeof(DataEvent) == 16 &&
              sizeof(PolyPressureEvent) == 12 && sizeof(NoteExpressionValueEvent) == 16 &&
              sizeof(NoteExpressionTextEvent) == 24 && sizeof(ChordEvent) == 16 &&
              sizeof(ScaleEvent) == 16 && sizeof(LegacyMIDICCOutEvent) == 4);
static_assert(sizeof(Event) == 48 && offsetof(Event, sampleOffset) == 4 &&
              offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
              offsetof(Event, noteOn) == 24);
// The 4-byte id and three strings of 256 bytes give 4, 260, 516 and 772; after stepCount the
// double falls on 776 without padding.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ViewRect) == 16);
// Eight bytes is one vtable pointer and nothing else. A data member or a second polymorphic base
// in an interface would break this and the binary match with the host.
static_assert(sizeof(FUnknown) == 8 && sizeof(IComponent) == 8);

}  // namespace zelvora::plug::vst3
