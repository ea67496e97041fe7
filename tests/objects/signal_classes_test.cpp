// Every signal object registers as a signal class: its finder category, its signal inlets (the object's own
// count and the host's), its outlets and their assistance texts, and whether it keeps its outputs apart from its
// inputs. One row per object.
#include "sigtest.h"

namespace {

// One row of the table: the class name as passed to make, the finder category it should register
// under, the assistance texts in inlet and outlet order, and whether the object should ask for
// separate output vectors.
struct SignalClass {
    const char *name;
    const char *category;
    // The sizes of these vectors are the expected counts: expect_frame compares inlets.size() with
    // both the host's inlet count and the object's own z_in, and outlets.size() with the outlet
    // count, before it checks each text by index.
    std::vector<std::string> inlets, outlets;
    // Compared with whether the Z_NO_INPLACE bit is set in the object's z_misc after construction.
    bool no_inplace;
};

// Each row becomes its own test instance, and row_name turns its class name into the instance
// name, so no two rows may share a name between the prefix and the '~'.
const SignalClass classes[] = {
    {"kvo.binecho~", "MSP FFT",
     {"(Signal) Amplitude inlet", "(Signal) Phase inlet", "(Signal) Delay inlet", "(Signal) Hold thresh inlet",
      "(Signal) Feedback inlet"},
     {"(Signal) delayed input signal vector", "(Signal) delayed input signal vector"},
     false},
    // the two objects that move bins write their outputs out of input order, so they need vectors of their own
    {"kvo.binflip~", "MSP FFT", {"(Signal) amplitude signal vector", "(Signal) phase signal vector"},
     {"(Signal) reversed amplitude signal vector", "(Signal) reversed phase signal vector"}, true},
    {"kvo.bingap~", "MSP FFT", {"(Signal) Inlet 1", "(Signal) Inlet 2"}, {"(Float) Distance between both input vectors"},
     false},
    {"kvo.binmoments~", "MSP", {"(Signal) Input signal vector"},
     {"(Signal) min of input signal vector", "(Signal) max of input signal vector",
      "(Signal) range of input signal vector", "(Signal) mean of input signal vector",
      "(Signal) variance of input signal vector", "(Signal) standard-deviation of input signal vector",
      "(Signal) skew of input signal vector", "(Signal) kurtosis of input signal vector",
      "(Signal) index of max of input signal vector"},
     false},
    {"kvo.binpick~", "MSP",
     {"(Signal) Inlet", "(Signal) Window Outlet from fft~", "(Int/Float/Signal) The frequency-band to select"},
     {"(Signal) Value of selected frequency-band"}, false},
    {"kvo.binslide~", "MSP FFT", {"(Signal) Amplitude Inlet", "(Signal) Phase Inlet", "(Signal) Shift Inlet"},
     {"(Signal) shifted amplitude input signal vector", "(Signal) shifted phase input signal vector"}, true},
    {"kvo.binsynth~", "MSP", {"(Signal) Inlet; volume/phase messages."},
     {"(Signal) Volume", "(Signal) Phase", "(Signal) Ramp from 0 to number of frequencybands -1"}, false},
    {"kvo.curvewarp~", "MSP", {"(Signal) Inlet", "(Signal) Inlet", "(Signal) Inlet"}, {"(Signal) Reshaped Signal"},
     false},
    {"kvo.driftdc~", "MSP", {"(Signal) Inlet", "(Signal) Inlet"}, {"(Signal) Random DC Signal"}, false},
    {"kvo.echofeeder~", "MSP", {"(Signal) Inlet", "(Signal) Thresh Inlet"},
     {"(Signal) for inlet3 of kvo.binecho~", "(Signal) for inlet4 of kvo.binecho~"}, false},
    {"kvo.formantsieve~", "MSP", {"(Signal) Inlet"}, {"(Signal) Outlet"}, false},
    {"kvo.heapsieve~", "MSP FFT",
     {"(Signal) Amplitude input vector", "(Signal) Bandwidth", "(Signal) Compression/Expansion"},
     {"(Signal) Filtered Amplitude input vector"}, false},
    {"kvo.likeness~", "MSP FFT", {"(Signal) Inlet 1", "(Signal) Inlet 2"},
     {"(Float) Pearson's Correlation Coefficient between both inputvectors"}, false},
    {"kvo.quadpan~", "MSP FFT", {"(Signal) Amplitude In", "(Signal) Phase In", "(Signal) Rotation In"},
     {"(Signal) Amplitude Out 1", "(Signal) Amplitude Out 2", "(Signal) Amplitude Out 3", "(Signal) Amplitude Out 4",
      "(Signal) Phase Out"},
     false},
    {"kvo.rangecheck~", "MSP", {"(Signal) Inlet", "(Signal) Center value", "(Signal) Deviation"},
     {"(Signal) Input is within band given by Center +/- Deviation (0/1)"}, false},
    {"kvo.rangegate~", "MSP",
     {"(Signal) Inlet", "(Signal) Center value", "(Signal) Deviation", "(Signal) Scaling factor for rejected values"},
     {"(Signal) Filtered input"}, false},
    {"kvo.siever~", "MSP", {"(Signal) Inlet", "(Signal) Inlet", "(Signal) Inlet"}, {"(Signal) Filtered Signal"}, false},
    {"kvo.slidefeeder~", "MSP", {"(Signal) FFT Amplitude", "(Signal) FFT Frame Number"},
     {"(Signal) for inlet 3 of kvo.binslide~"}, false},
    {"kvo.slope~", "MSP", {"(Signal) Inlet"}, {"(Signal) The modified Signal"}, false},
    {"kvo.speckloom~", "MSP", {"(Signal) Inlet", "(Signal) Inlet", "(Signal) Inlet"},
     {"(Signal) Granular Synthesis out"}, false},
    {"kvo.specsieve~", "MSP", {"(Signal) Inlet"}, {"(Signal) Outlet"}, false},
    {"kvo.twinband~", "MSP", {"(Signal) Inlet"}, {"(Signal) Reshaped Signal"}, false},
};

class SignalClassTest : public HostTest, public ::testing::WithParamInterface<SignalClass> {};

TEST_P(SignalClassTest, RegistersWithItsTexts)
{
    const SignalClass &c = GetParam();
    // expect_frame makes and frees its own instance, so the object is built a second time below
    // for the in-place check.
    expect_frame(c.name, c.category, c.inlets, c.outlets);
    void *x = make(c.name);
    ASSERT_NE(x, nullptr);
    // Only the Z_NO_INPLACE bit is masked out and reduced to a bool, so other flags in z_misc
    // cannot change the result; a row with false fails if the bit is set.
    EXPECT_EQ((((t_pxobject *)x)->z_misc & Z_NO_INPLACE) != 0, c.no_inplace);
    // The instance is freed only when the assertion above passed; a null result ends the test
    // before this line.
    object_free(x);
}

// Skips the first four characters (the "kvo." that every row starts with) and copies up to the '~'
// or the end, e.g. "kvo.binflip~" gives "binflip", which yields a test name made only of letters.
std::string row_name(const ::testing::TestParamInfo<SignalClass> &info)
{
    std::string n;
    for (const char *p = info.param.name + 4; *p && *p != '~'; p++)
        n += *p;
    return n;
}

// Instances appear as Every/SignalClassTest.RegistersWithItsTexts/<row name>, one per element of
// classes.
INSTANTIATE_TEST_SUITE_P(Every, SignalClassTest, ::testing::ValuesIn(classes), row_name);

} // namespace
