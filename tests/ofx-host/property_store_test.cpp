/*
 * Tests `PropertyStore` through the C property suite from `property_suite()`, with a fresh store
 * and handle for each test. The tests check the status codes for an unknown name, a bad index, the
 * wrong type and a null handle. They also check indexed and N getters and setters, and how
 * `set_lacking` hides properties.
 */
#include "property_store.h"

#include <gtest/gtest.h>

#include <string>

namespace velmarin::ofxhost {
namespace {

// `props` is declared after `store`, so it is initialised from a store already constructed.
class PropertySuite : public ::testing::Test {
 protected:
  const OfxPropertySuiteV1& suite = *property_suite();
  PropertyStore store;
  OfxPropertySetHandle props = store.handle();
};

TEST_F(PropertySuite, AnswersUnknownBadIndexAndWrongTypeAsAHostDoes) {
  int value = 0;
  EXPECT_EQ(suite.propGetInt(props, "OfxPropMissing", 0, &value), kOfxStatErrUnknown);
  EXPECT_EQ(suite.propGetDimension(props, "OfxPropMissing", &value), kOfxStatErrUnknown);
  EXPECT_EQ(suite.propReset(props, "OfxPropMissing"), kOfxStatErrUnknown);

  // Setting index 0 makes an int property with one element, so indices 1 and -1 are out of range.
  ASSERT_EQ(suite.propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 1), kOfxStatOK);
  EXPECT_EQ(suite.propGetInt(props, kOfxImageEffectPropSupportsTiles, 1, &value), kOfxStatErrBadIndex);
  EXPECT_EQ(suite.propGetInt(props, kOfxImageEffectPropSupportsTiles, -1, &value), kOfxStatErrBadIndex);
  // A property keeps the type it was made with: a string setter is refused.
  EXPECT_EQ(suite.propSetString(props, kOfxImageEffectPropSupportsTiles, 0, "1"), kOfxStatErrValue);
  double number = 0.0;
  // Reading the int as a double is refused the same way as a string write.
  EXPECT_EQ(suite.propGetDouble(props, kOfxImageEffectPropSupportsTiles, 0, &number), kOfxStatErrValue);

  // A null handle is reported before the name is looked up.
  EXPECT_EQ(suite.propGetInt(nullptr, kOfxImageEffectPropSupportsTiles, 0, &value), kOfxStatErrBadHandle);
}

TEST_F(PropertySuite, IndexedSettersGrowAndNCallsRoundTrip) {
  ASSERT_EQ(suite.propSetString(props, kOfxParamPropChoiceOption, 0, "First"), kOfxStatOK);
  // Setting index 1 after index 0 grows the list to two.
  ASSERT_EQ(suite.propSetString(props, kOfxParamPropChoiceOption, 1, "Second"), kOfxStatOK);
  int count = 0;
  ASSERT_EQ(suite.propGetDimension(props, kOfxParamPropChoiceOption, &count), kOfxStatOK);
  EXPECT_EQ(count, 2);
  char* texts[2] = {};
  ASSERT_EQ(suite.propGetStringN(props, kOfxParamPropChoiceOption, 2, texts), kOfxStatOK);
  EXPECT_STREQ(texts[0], "First");
  EXPECT_STREQ(texts[1], "Second");
  // Reset keeps the property known but empties it, so its dimension becomes 0.
  ASSERT_EQ(suite.propReset(props, kOfxParamPropChoiceOption), kOfxStatOK);
  ASSERT_EQ(suite.propGetDimension(props, kOfxParamPropChoiceOption, &count), kOfxStatOK);
  EXPECT_EQ(count, 0);

  const double window[4] = {1.0, 2.0, 3.0, 4.0};
  ASSERT_EQ(suite.propSetDoubleN(props, kOfxImageEffectPropRegionOfDefinition, 4, window), kOfxStatOK);
  double back[4] = {};
  ASSERT_EQ(suite.propGetDoubleN(props, kOfxImageEffectPropRegionOfDefinition, 4, back), kOfxStatOK);
  EXPECT_EQ(back[3], 4.0);
  // Asking for five values from a four-element property is a bad index.
  EXPECT_EQ(suite.propGetDoubleN(props, kOfxImageEffectPropRegionOfDefinition, 5, back), kOfxStatErrBadIndex);
  // An N call replaces the whole value, as hosts do: a shorter list drops the old tail.
  const char* const contexts[] = {kOfxImageEffectContextFilter};
  ASSERT_EQ(suite.propSetStringN(props, kOfxParamPropChoiceOption, 1, contexts), kOfxStatOK);
  // This grows the list back to two, so the next N call must shrink it to one.
  ASSERT_EQ(suite.propSetString(props, kOfxParamPropChoiceOption, 1, "Second"), kOfxStatOK);
  ASSERT_EQ(suite.propSetStringN(props, kOfxParamPropChoiceOption, 1, contexts), kOfxStatOK);
  ASSERT_EQ(suite.propGetDimension(props, kOfxParamPropChoiceOption, &count), kOfxStatOK);
  EXPECT_EQ(count, 1);
  const int version[2] = {7, 3};
  ASSERT_EQ(suite.propSetIntN(props, kOfxPropVersion, 2, version), kOfxStatOK);
  ASSERT_EQ(suite.propGetDimension(props, kOfxPropVersion, &count), kOfxStatOK);
  EXPECT_EQ(count, 2);
  int versions[2] = {};
  ASSERT_EQ(suite.propGetIntN(props, kOfxPropVersion, 2, versions), kOfxStatOK);
  EXPECT_EQ(versions[1], 3);

  int marker = 0;
  // A pointer is stored and handed back unchanged.
  ASSERT_EQ(suite.propSetPointer(props, kOfxPropInstanceData, 0, &marker), kOfxStatOK);
  void* pointer = nullptr;
  ASSERT_EQ(suite.propGetPointer(props, kOfxPropInstanceData, 0, &pointer), kOfxStatOK);
  EXPECT_EQ(pointer, &marker);
}

TEST_F(PropertySuite, LackingPropertiesAreUnknownEvenWhenSet) {
  store.set_string(kOfxImageEffectPropNoSpatialAwareness, "false");
  // The lacking list is static and shared by every store. It hides even a value set before it, for
  // getters and setters alike.
  PropertyStore::set_lacking({kOfxImageEffectPropNoSpatialAwareness});
  char* text = nullptr;
  EXPECT_EQ(suite.propGetString(props, kOfxImageEffectPropNoSpatialAwareness, 0, &text), kOfxStatErrUnknown);
  EXPECT_EQ(suite.propSetString(props, kOfxImageEffectPropNoSpatialAwareness, 0, "true"), kOfxStatErrUnknown);
  // Clearing the list brings back the earlier value. It also keeps the list from leaking into
  // other tests.
  PropertyStore::set_lacking({});
  ASSERT_EQ(suite.propGetString(props, kOfxImageEffectPropNoSpatialAwareness, 0, &text), kOfxStatOK);
  EXPECT_STREQ(text, "false");
}

}  // namespace
}  // namespace velmarin::ofxhost
