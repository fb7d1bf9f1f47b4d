// The main shader: the one global MainShaderClass loads the shader file
// "Main" at display creation and binds, once, every image, parameter,
// constant buffer and technique that engine code then uses by pointer.
// Placeholders take writes made before creation and after deletion.
//
// Map: placeholders | bound groups (images, storage images, parameters,
//      techniques, buffers) | lifecycle | getters and lazy groups
#pragma once

#include "engine/base/str.h"
#include "engine/render/shader.h"

namespace OV {

// The bound pointers; null until bound, apart from those the constructor points
// at the placeholders.
struct MainShaderPointers {
  // --- Images (step 1, 3 and "Env") ---
  ShaderImage *Img[7] = {}, *ImgMS[4] = {}, *ImgX[4] = {}, *ImgXMS = nullptr, *ImgXF[2] = {}, *ImgXY[3] = {},
              *ImgXYMS = nullptr, *ImgXYF = nullptr, *Cub[2] = {}, *Vol = nullptr, *VolXY[2] = {}, *Depth = nullptr,
              *DepthMS = nullptr, *ShdMap[3] = {}, *Col[5] = {}, *Nrm[5] = {}, *Ext[5] = {}, *Det[5] = {},
              *Lum = nullptr, *Env = nullptr;
  // --- Storage images ---
  ShaderRWImage *RWImg = nullptr, *RWImgX[2] = {}, *RWImgXY = nullptr, *GTAOGuideDepthOut = nullptr,
                *GTAOGuideNormalOut = nullptr, *GTAOSpatialPackedOut = nullptr, *GTAOSpatialScalarOut = nullptr;

  // --- Parameters ---
  ShaderParam *MtrlTexIdx = nullptr, *MtrlTexIdx2 = nullptr;
  ShaderParam *MultiMaterial[5] = {}, *ImgSize = nullptr, *ImgClamp = nullptr, *ImgClampI = nullptr, *RTSize = nullptr,
              *Coords = nullptr, *Viewport = nullptr, *AspectRatio = nullptr, *DepthWeightScale = nullptr, *ViewMatrix = nullptr, *ViewMatrixPrev = nullptr,
              *CamMatrix = nullptr, *CamMatrixPrev = nullptr, *ProjMatrix = nullptr, *ProjMatrixPrev = nullptr, *ViewToViewPrev = nullptr, *FurVel = nullptr,
              *ClipPlane = nullptr, *Fader = nullptr, *Material = nullptr, *LightDir = nullptr,
              *LightPoint = nullptr, *LightPointEx = nullptr, *LightLinear = nullptr, *LightCone = nullptr,
              *Value = nullptr, *Color[2] = {}, *BehindBias = nullptr, *VtxSkinning = nullptr, *LightMapScale = nullptr,
              *GrassRangeMulAdd = nullptr, *GrassFocus = nullptr, *BendFactor = nullptr, *BendFactorPrev = nullptr, *GrassWind = nullptr, *GrassWindPrev = nullptr, *EnvColor = nullptr,
              *EnvColorAdd = nullptr, *EnvMipMaps = nullptr, *EnvMatrix = nullptr, *FirstPass = nullptr, *NoiseOffset = nullptr, *NightShadeColor = nullptr,
              *AmbientColor = nullptr, *AmbientNSColor = nullptr, *AmbientContrast2 = nullptr, *AmbientMin = nullptr, *AmbientRangeScaled = nullptr,
              *AmbientRangeInvSqr2 = nullptr, *HdrBrightness = nullptr, *HdrExp = nullptr, *HdrIntensity = nullptr, *HdrMaxDark = nullptr, *HdrMaxBright = nullptr, *HdrWeight = nullptr,
              *TesselationDensity = nullptr, *TesselationDisplace = nullptr, *ViewportFade = nullptr, *DepthMips = nullptr;
  ShaderParam *Easu = nullptr, *Rcas = nullptr;
  ShaderParam *FontColor = nullptr, *FontLum = nullptr, *FontShadow = nullptr, *FontShade = nullptr, *FontDepth = nullptr;
  ShaderParam *Contrast = nullptr, *Saturation = nullptr, *FilmGrain = nullptr, *BloomParams = nullptr, *BloomExp = nullptr;
  ShaderParam *Sun = nullptr, *SkyDnsExp = nullptr, *SkyHorExp = nullptr, *SkyBoxBlend = nullptr, *SkyHorCol = nullptr, *SkySkyCol = nullptr, *SkyOrn = nullptr, *SkyFracMulAdd = nullptr,
              *SkyDnsMulAdd = nullptr, *SkySunHighlight = nullptr, *SkySunPos = nullptr;
  ShaderParam *AtmospherePos = nullptr, *AtmosphereViewRange = nullptr, *AtmosphereLightPos = nullptr,
              *AtmospherePlanetRadius = nullptr, *AtmosphereRayleighScattering = nullptr, *AtmosphereRadius = nullptr,
              *AtmosphereAltScaleRay = nullptr, *AtmosphereAltScaleMie = nullptr, *AtmosphereMieExtinction = nullptr,
              *AtmosphereLightScale = nullptr, *AtmosphereFogReduce = nullptr, *AtmosphereFogReduceDist = nullptr,
              *AtmosphereDarken = nullptr;
  ShaderParam *ShdStep[6] = {}, *ShdJitter = nullptr, *ShdRange = nullptr, *ShdRangeMulAdd = nullptr, *ShdGeom = nullptr, *ShdCloud = nullptr, *ShdDual = nullptr,
              *ShdOpacity = nullptr, *ShdMatrix = nullptr, *ShdMatrix4[6] = {};
  ShaderParam* ParticleFrames = nullptr;
  ShaderParam *FogColor = nullptr, *FogDensity = nullptr, *FogStart = nullptr, *FogEnd = nullptr,
              *LocalFogColor = nullptr, *LocalFogDensity = nullptr, *LocalFogInside = nullptr,
              *OverlayParams = nullptr;
  // Bound on first use by display and effect code; at the placeholder until then.
  static constexpr int LazyParams = 10;
  ShaderParam* lazy[LazyParams] = {};
  // Kept for the renderer, which owns them once it exists.
  ShaderParam *Highlight = nullptr, *VtxUVScale = nullptr;

  // --- Techniques: arrays are indexed by the digits of their names ---
  Shader *Draw2D = nullptr, *Draw3D = nullptr, *Draw2DCol = nullptr, *Draw3DCol = nullptr, *Draw2DTex = nullptr,
         *Draw2DTexC = nullptr, *Draw2DTexCol = nullptr, *Draw2DDepthTex[2][2] = {}, *Draw3DTex[3][2][2][2][2] = {},
         *PaletteDraw[2] = {}, *Simple = nullptr, *DrawX = nullptr, *DrawXG = nullptr, *DrawXC[2][2] = {},
         *DrawMask[2][2] = {}, *DrawTexPoint = nullptr, *DrawTexPointC = nullptr, *DrawTexCubicFast[2] = {},
         *DrawTexCubicFastF[2][2] = {}, *DrawTexCubicPlus[2] = {}, *DrawTexCubicPlusF[2][2][2] = {};
  Shader *EASU[2][4] = {}, *RCAS[2][4] = {}, *EASUScreen[2] = {};
  Shader *Font[2][2] = {}, *FontSP[2][2] = {}, *Draw[2][2] = {}, *SetCol = nullptr, *DrawC = nullptr,
         *DrawG = nullptr, *DrawCG = nullptr, *DrawA = nullptr, *Fade[2][2][2] = {};
  Shader *BloomStart[3][3][3][2] = {}, *BloomDS[2][2] = {}, *BloomUS = nullptr, *Bloom[3][3][3][2][2][2][2][2] = {},
         *BloomToLum[2][2][2] = {}, *BloomLumDS[2][2] = {}, *BloomLumUpdate = nullptr, *BlurX[2] = {},
         *BlurY[2] = {}, *BlurTint = nullptr;
  Shader *LinearizeDepth[2] = {}, *LinearizeDepthRange[2] = {}, *CopyDepth = nullptr, *CopyDepthRange = nullptr,
         *DownsampleDepthRange = nullptr, *DownsampleDepthRangeBorder = nullptr, *SetDepth[2] = {},
         *SetAlphaFromDepth[2] = {}, *SetAlphaFromDepthAndCol[2] = {}, *CombineAlpha = nullptr,
         *ReplaceAlpha = nullptr;
  ComputeShader* TemporalDepthRange = nullptr;  // optional
  Shader *Sky[2][2][3][2][2][2][2] = {}, *SunRays[2][2][2][2] = {}, *Atmosphere[2][2] = {};
  Shader *ShdBlur[2][2][4] = {}, *ShdBlurX[2][2] = {}, *ShdBlurY[2][2] = {}, *ShdBlurJitter[2] = {};
  Shader *ClearDeferred[2][2][2][2] = {}, *ClearLight = nullptr, *ShdDir[6][2] = {}, *ShdPoint[2] = {},
         *ShdCone[2] = {}, *DrawLightDir[3][3][2] = {}, *DrawLightPoint[3][3][2] = {},
         *DrawLightPointEx[3][3][2] = {}, *DrawLightLinear[3][3][2] = {}, *DrawLightCone[3][3][2][2] = {},
         *ApplyLight[7][2][2][2][2] = {};
  // [first digit 0..8][n][n][b][b]; the first digit 1 is bound for b = 0 into both last slots.
  Shader *Particle[9][3][3][2][2] = {}, *ParticleFlat[2] = {}, *ParticleI[3][2][2] = {};
  Shader* Fog0 = nullptr;

  // --- Constant buffers ---
  ShaderBuffer *ObjMatrixBuffer = nullptr, *ObjMatrixPrevBuffer = nullptr, *FurVelBuffer = nullptr;

};

class MainShaderClass : public MainShaderPointers {
 public:
  Str path;                    // "Shader/Vulkan/" once created
  ShaderFile* file = nullptr;  // "Main", held by the cache without a reference count

  // --- Placeholders ---
  ShaderImage placeholderImage;  // every slot null
  ShaderParam placeholderParam;  // data in a scratch block, gpu_size 0: sized setters write nothing

  MainShaderClass();
  MainShaderClass(const MainShaderClass&) = delete;
  MainShaderClass& operator=(const MainShaderClass&) = delete;

  // --- Lifecycle ---
  void create();  // fatal on failure
  void getAll();
  // Every bound pointer goes back to its placeholder (or null), the lazily bound
  // groups are cleared, and the shader files and maps are emptied.
  void del();

  // "SetCol" in colour over the rectangle (none: the full screen).
  void drawColor(const Vec4& color, const Rect* rect = nullptr);
  // "DrawC": the image times color plus colorAdd over the rectangle (none: the viewport).
  void drawImageColors(const Image* image, const OV::Color& color, const OV::Color& colorAdd, const Rect* rect = nullptr);

  void setShadowMaps(const Image* shadowMap, const Image* shadowMap1);
  bool bindMaterialTextureIndex();
  void loadDrawTexCubicPlus();

  // --- Getters: fatal when the file lacks the technique ---
  Shader* getBloomDS(bool a, bool b);
  Shader* getBloomLumDS(bool a, bool b);
  Shader* getShdDir(int n, bool b, bool c);
  Shader* getShdPoint(bool b);  // getAll binds b = 0, the getter either
  Shader* getShdCone(bool b);
  Shader* getAtmosphere(int a, bool b, bool c);

  Shader* get(const char* name);  // a technique of the main file, fatal on a miss
  // The display's current font technique: "Font" (or "FontSP" for sub-pixel
  // fonts), its first digit 1 for depth-tested text (drawn at "FontDepth"),
  // its second following linearColor.
  Shader* fontTechnique(bool subPixel, bool depthTested = false) const;

 private:
  void resetPointers();
};

extern MainShaderClass MainShader;

}  // namespace OV
